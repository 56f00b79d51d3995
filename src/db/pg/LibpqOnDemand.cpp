// libpq, loaded with the first call into it rather than with the program: libpq and the libraries
// it needs (TLS, Kerberos, LDAP) take longer to map than the program's own start, and a desk on the
// library file never uses them. Each function here forwards to libpq's own, looked up once; the
// declarations of libpq-fe.h make the compiler check every signature. Without libpq on the machine
// a connection comes back as none (the store reports that it cannot connect) and the rest, never
// reached without a connection, do nothing.

#include <dlfcn.h>
#include <libpq-fe.h>

#include <type_traits>

namespace {

void *Libpq() {
    static void *const handle = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <class Function>
Function Resolve(const char *name) {
    void *library = Libpq();
    return library ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

// What a function gives when libpq is not there: nothing, no connection, 0.
template <class Result>
Result Nothing() {
    if constexpr (!std::is_void_v<Result>)
        return Result{};
}

}  // namespace

// The result and the parameters are types and lists: they take no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define LIBPQ_FORWARD(Result, Name, Parameters, Arguments)        \
    Result Name Parameters {                                      \
        static const auto call = Resolve<decltype(&Name)>(#Name); \
        if (!call)                                                \
            return Nothing<Result>();                             \
        return call Arguments;                                    \
    }
// NOLINTEND(bugprone-macro-parentheses)

extern "C" {

LIBPQ_FORWARD(PGconn *, PQconnectdbParams,
              (const char *const *keywords, const char *const *values, int expand),
              (keywords, values, expand))
LIBPQ_FORWARD(void, PQfinish, (PGconn * conn), (conn))
LIBPQ_FORWARD(void, PQreset, (PGconn * conn), (conn))
LIBPQ_FORWARD(int, PQresetStart, (PGconn * conn), (conn))
LIBPQ_FORWARD(PostgresPollingStatusType, PQresetPoll, (PGconn * conn), (conn))
LIBPQ_FORWARD(int, PQsetnonblocking, (PGconn * conn, int arg), (conn, arg))
LIBPQ_FORWARD(int, PQflush, (PGconn * conn), (conn))
LIBPQ_FORWARD(ConnStatusType, PQstatus, (const PGconn *conn), (conn))
LIBPQ_FORWARD(PGTransactionStatusType, PQtransactionStatus, (const PGconn *conn), (conn))
LIBPQ_FORWARD(char *, PQerrorMessage, (const PGconn *conn), (conn))
LIBPQ_FORWARD(PQnoticeProcessor, PQsetNoticeProcessor, (PGconn * conn, PQnoticeProcessor proc, void *arg),
              (conn, proc, arg))
LIBPQ_FORWARD(PGresult *, PQexec, (PGconn * conn, const char *query), (conn, query))
LIBPQ_FORWARD(PGresult *, PQexecParams,
              (PGconn * conn, const char *command, int nParams, const Oid *paramTypes,
               const char *const *paramValues, const int *paramLengths, const int *paramFormats,
               int resultFormat),
              (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat))
LIBPQ_FORWARD(PGresult *, PQprepare,
              (PGconn * conn, const char *stmtName, const char *query, int nParams, const Oid *paramTypes),
              (conn, stmtName, query, nParams, paramTypes))
LIBPQ_FORWARD(int, PQsendQuery, (PGconn * conn, const char *query), (conn, query))
LIBPQ_FORWARD(int, PQsendQueryParams,
              (PGconn * conn, const char *command, int nParams, const Oid *paramTypes,
               const char *const *paramValues, const int *paramLengths, const int *paramFormats,
               int resultFormat),
              (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat))
LIBPQ_FORWARD(int, PQsendQueryPrepared,
              (PGconn * conn, const char *stmtName, int nParams, const char *const *paramValues,
               const int *paramLengths, const int *paramFormats, int resultFormat),
              (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat))
LIBPQ_FORWARD(int, PQsetSingleRowMode, (PGconn * conn), (conn))
LIBPQ_FORWARD(PGresult *, PQgetResult, (PGconn * conn), (conn))
LIBPQ_FORWARD(int, PQisBusy, (PGconn * conn), (conn))
LIBPQ_FORWARD(int, PQconsumeInput, (PGconn * conn), (conn))
LIBPQ_FORWARD(int, PQsocket, (const PGconn *conn), (conn))
LIBPQ_FORWARD(int, PQsendPrepare,
              (PGconn * conn, const char *stmtName, const char *query, int nParams, const Oid *paramTypes),
              (conn, stmtName, query, nParams, paramTypes))
LIBPQ_FORWARD(int, PQenterPipelineMode, (PGconn * conn), (conn))
LIBPQ_FORWARD(int, PQexitPipelineMode, (PGconn * conn), (conn))
LIBPQ_FORWARD(int, PQpipelineSync, (PGconn * conn), (conn))
LIBPQ_FORWARD(ExecStatusType, PQresultStatus, (const PGresult *res), (res))
LIBPQ_FORWARD(char *, PQresultErrorMessage, (const PGresult *res), (res))
LIBPQ_FORWARD(char *, PQresultErrorField, (const PGresult *res, int fieldcode), (res, fieldcode))
LIBPQ_FORWARD(int, PQntuples, (const PGresult *res), (res))
LIBPQ_FORWARD(int, PQnfields, (const PGresult *res), (res))
LIBPQ_FORWARD(char *, PQfname, (const PGresult *res, int field_num), (res, field_num))
LIBPQ_FORWARD(Oid, PQftype, (const PGresult *res, int field_num), (res, field_num))
LIBPQ_FORWARD(char *, PQgetvalue, (const PGresult *res, int tup_num, int field_num),
              (res, tup_num, field_num))
LIBPQ_FORWARD(int, PQgetlength, (const PGresult *res, int tup_num, int field_num), (res, tup_num, field_num))
LIBPQ_FORWARD(int, PQgetisnull, (const PGresult *res, int tup_num, int field_num), (res, tup_num, field_num))
LIBPQ_FORWARD(char *, PQcmdStatus, (PGresult * res), (res))
LIBPQ_FORWARD(char *, PQcmdTuples, (PGresult * res), (res))
LIBPQ_FORWARD(void, PQclear, (PGresult * res), (res))
LIBPQ_FORWARD(int, PQconnectionUsedPassword, (const PGconn *conn), (conn))
LIBPQ_FORWARD(char *, PQencryptPasswordConn,
              (PGconn * conn, const char *passwd, const char *user, const char *algorithm),
              (conn, passwd, user, algorithm))
LIBPQ_FORWARD(void, PQfreemem, (void *ptr), (ptr))
LIBPQ_FORWARD(PGconn *, PQconnectStartParams,
              (const char *const *keywords, const char *const *values, int expand_dbname),
              (keywords, values, expand_dbname))
LIBPQ_FORWARD(PQconninfoOption *, PQconninfo, (PGconn * conn), (conn))
LIBPQ_FORWARD(void, PQconninfoFree, (PQconninfoOption * connOptions), (connOptions))

}  // extern "C"
