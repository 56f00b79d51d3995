#pragma once
// The application state shared by the windows: read and assigned directly, as each window needs it.

#include "db/Store.h"

#include <QString>

#include <array>

enum class UserGrade : qint16 { Pending = -1, Administrator = 0, Ordinary = 1 };

// Index of the teacher and the student value in gMaxBooks and gLoanDays.
inline constexpr int kTeacher = 0;
inline constexpr int kStudent = 1;

struct AppState {
    std::array<qint16, 2> gMaxBooks{0, 0};  // the most books a teacher / a student may hold
    std::array<qint16, 2> gLoanDays{0, 0};  // a teacher's / a student's loan period in days
    ConnectionPtr gConn;                    // opened by the last login attempt
    QString gUserName;                      // the account of the last login that passed
    UserGrade gUserGrade = UserGrade::Pending;
};

inline AppState gdeclar;
