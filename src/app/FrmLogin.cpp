/*
 * Runs the login dialog: it lays out the fields at fixed places, hands the typed name and password
 * to AttemptLogin and tells the outcome by signals. The constructor only builds the window;
 * Form_Load then sets the shared grade to Pending, and closeEvent reads that same grade to tell an
 * abandoned login. OK after a pass, Cancel and Esc all end in close(). Form_Load belongs before
 * the first showing, because changing a window flag hides a visible widget.
 */
#include "app/FrmLogin.h"

#include "core/ShellCommands.h"
#include "core/gdeclar.h"
#include "forms/FormSupport.h"
#include "forms/Pictures.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

FrmLogin::FrmLogin(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      lblLabels_0(new QLabel(QStringLiteral("用户名："), this)),
      txtUserName(new QLineEdit(this)),
      lblLabels_1(new QLabel(QStringLiteral("密码："), this)),
      txtPassword(new QLineEdit(this)),
      cmdOK(new QPushButton(QStringLiteral("确定"), this)),
      cmdCancel(new QPushButton(QStringLiteral("取消"), this)),
      Picture1(new QLabel(this)) {
    setObjectName(QStringLiteral("FrmLogin"));
    setWindowTitle(QStringLiteral(" 登录系统"));
    setWindowIcon(LoginWindowIcon());
    // Closing deletes the dialog, so whoever holds it needs a pointer that notices this, such as a
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(TwipsToPixelsX(5400), TwipsToPixelsY(2400));

    lblLabels_0->setObjectName(QStringLiteral("lblLabels_0"));
    lblLabels_1->setObjectName(QStringLiteral("lblLabels_1"));
    txtUserName->setObjectName(QStringLiteral("txtUserName"));
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    Picture1->setObjectName(QStringLiteral("Picture1"));

    Picture1->setGeometry(TwipsRect(0, 0, 1500, 2400));
    Picture1->setPixmap(LoginPicture(Picture1->size(), Picture1->devicePixelRatioF()));
    lblLabels_0->setGeometry(TwipsRect(1750, 360, 900, 300));
    txtUserName->setGeometry(TwipsRect(2700, 320, 2400, 340));
    lblLabels_1->setGeometry(TwipsRect(1750, 900, 900, 300));
    txtPassword->setGeometry(TwipsRect(2700, 860, 2400, 340));
    cmdOK->setGeometry(TwipsRect(2300, 1600, 1200, 420));
    cmdCancel->setGeometry(TwipsRect(3800, 1600, 1200, 420));
    LabelField(lblLabels_0, txtUserName);
    LabelField(lblLabels_1, txtPassword);

    MaskWithAsterisks(txtPassword);
    LiftLengthLimit(txtUserName);
    LiftLengthLimit(txtPassword);
    CentreTextVertically(txtUserName);
    cmdOK->setDefault(true);

    connect(cmdOK, &QPushButton::clicked, this, &FrmLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &FrmLogin::cmdCancel_Click);

    // The middle of the screen minus the dialog's own middle gives its top left corner. A 360 by
    // 160 dialog on a 1920 by 1040 area goes to (959 - 179, 519 - 79), which is (780, 440).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    txtUserName->setFocus();
}

void FrmLogin::Form_Load() {
    // Topmost without moving or resizing; the grade stays Pending until a login passes.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    gdeclar.gUserGrade = UserGrade::Pending;
}

void FrmLogin::cmdOK_Click() {
    if (AttemptLogin(txtUserName->text(), txtPassword->text()) != LoginOutcome::Passed)
        return;
    // The signal goes out before close(), so directly connected receivers run while the dialog is
    // still there.
    Q_EMIT loginPassed();
    close();
}

void FrmLogin::cmdCancel_Click() {
    close();
}

// Pressing the button instead of hiding the dialog sends Esc through close() and closeEvent as
// well.
void FrmLogin::reject() {
    cmdCancel->click();
}

// The base version is left out on purpose: QDialog::closeEvent calls reject(), which here would
// press Cancel and call close() again.
void FrmLogin::closeEvent(QCloseEvent *event) {
    if (gdeclar.gUserGrade == UserGrade::Pending)
        Q_EMIT loginAbandoned();
    // Nothing cancels the closing of the login window.
    event->accept();
}
