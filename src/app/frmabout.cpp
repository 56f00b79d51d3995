/*
 * Shows a fixed guide as a column of labels inside a titled frame and keeps that frame centred.
 * The constructor walks the text table once from top to bottom: it measures each label, places it
 * below the one before and finally sizes the frame to the sum. From then on the labels stay put,
 * and Form_Resize moves the frame as a whole when the window is resized or shown.
 */
#include "app/frmabout.h"

#include "forms/FormSupport.h"
#include "forms/Pictures.h"

#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>

namespace {

// The desktop colour of the classic Windows scheme; the toolkit has no role for it.
const QColor kDesktop(58, 110, 165);

constexpr int kFrameWidth = 9600;  // twips
constexpr int kHeadingLeft = 360;
constexpr int kParagraphLeft = 840;
constexpr int kRightMargin = 360;
constexpr int kTitleTop = 360;
constexpr int kGap = 90;

// The role of a line decides its indent, its font and the gap below it.
enum class Role { Title, Heading, Paragraph };

struct GuideLine {
    Role role;
    // Points to a string literal, so nothing has to be freed; fromUtf16 reads up to the closing
    // zero.
    const char16_t *text;
};

// clang-format off
const GuideLine kGuide[] = {
    {Role::Title, u"本系统使用指南"},
    {Role::Heading, u"一、 登陆权限"},
    {Role::Paragraph,
     u"管理员和普通用户均可登陆，但管理员身份可以修改借书规则、添加删除其它管理员、删除图书和读者。"},
    {Role::Paragraph, u"普通用户只可以借书、还书、添加新图书和添加新读者，以及查询信息。"},
    {Role::Paragraph, u"推荐日常操作用普通用户权限以免误操作带来严重后果。"},
    {Role::Heading, u"二、系统借书规则的设定"},
    {Role::Paragraph,
     u"使用管理员级登陆可以修改系统规则。规则包括 教师和学生的最大借书数和最大借书期限。修改规则后应重新启动图书管理系统以使规则生效。"},
    {Role::Heading, u"三、关于查询信息的刷新问题"},
    {Role::Paragraph,
     u"当发生借书、还书、删除或手工修改数据库后，如果浏览窗口已经打开，那么信息是刚才查询过的。看到最新效果的方法是关闭当前的子窗口再重新打开，或这选择查询的信息点击查询按钮以更新数据信息。"},
    {Role::Heading, u"四、系统需求"},
    {Role::Paragraph,
     u"计算机硬盘10M空间，CPU 550MHz  ，内存 64M （推荐128M），操作系统为32位WINDOWS 操作系统 （推荐WIN2000操作系统）"},
    {Role::Heading, u"五、技术支持"},
    {Role::Paragraph,
     u"使用中遇到问题，请先记下出现的提示文字和当时所做的操作，再与学校图书馆的系统管理员联系。"},
};
// clang-format on

}  // namespace

frmabout::frmabout(QWidget *parent)
    : WorkingWindow(parent), Picture1(new QWidget(this)), Frame1(new QGroupBox(Picture1)) {
    setObjectName(QStringLiteral("frmabout"));
    setWindowTitle(QStringLiteral("帮助主题"));
    setWindowIcon(HelpWindowIcon());

    Picture1->setObjectName(QStringLiteral("Picture1"));
    // Without this a plain child widget would not paint the background colour set in its palette.
    Picture1->setAutoFillBackground(true);
    QPalette colours = Picture1->palette();
    colours.setColor(QPalette::Window, kDesktop);
    colours.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    Picture1->setPalette(colours);

    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setTitle(QStringLiteral("帮助"));
    Frame1->setAutoFillBackground(true);
    // Some styles tint a frame's inside (Fusion darkens it); the plain etched frame keeps the
    // desktop colour whatever the application's style.
    if (QStyle *plain = QStyleFactory::create(QStringLiteral("Windows"))) {
        // setStyle does not take ownership, so the frame becomes the style's parent and deletes
        // it. If the style cannot be created, the frame keeps the application's own.
        plain->setParent(Frame1);
        Frame1->setStyle(plain);
    }

    const int width = TwipsToPixelsX(kFrameWidth);
    int top = TwipsToPixelsY(kTitleTop);
    int index = 1;
    for (const GuideLine &line : kGuide) {
        auto *label = new QLabel(QString::fromUtf16(line.text), Frame1);
        label->setObjectName(QStringLiteral("Label%1").arg(index++));
        label->setWordWrap(true);
        label->setAutoFillBackground(true);
        const int left = TwipsToPixelsX(line.role == Role::Paragraph ? kParagraphLeft : kHeadingLeft);
        if (line.role == Role::Title) {
            QFont font = label->font();
            font.setPointSize(18);
            font.setBold(true);
            label->setFont(font);
            label->setAlignment(Qt::AlignHCenter);
        } else if (line.role == Role::Heading) {
            QFont font = label->font();
            font.setBold(true);
            label->setFont(font);
        }
        const int labelWidth = width - left - TwipsToPixelsX(kRightMargin);
        // Word wrap and font must be set by now, as both decide the height. At 15 twips to the
        // pixel a paragraph gets 640 - 56 - 24 = 560 pixels and a heading 592.
        const int height = label->heightForWidth(labelWidth);
        label->setGeometry(left, top, labelWidth, height);
        // A paragraph is followed by twice the gap, 12 pixels instead of 6 at 15 twips to the
        // pixel, which sets it off from what comes next.
        top += height + TwipsToPixelsY(line.role == Role::Paragraph ? kGap * 2 : kGap);
        labels << label;
    }
    Frame1->resize(width, top + TwipsToPixelsY(kTitleTop));
    // Centring needs the frame's final size, which is known only after the last label.
    Form_Resize();
}

void frmabout::Form_Resize() {
    // Picture1 takes the window's outer size; Frame1 keeps its size and stands in the middle, cut
    // off at the edges when the window is smaller.
    const QSize outer = OuterSize(this);
    Picture1->setGeometry(0, 0, outer.width(), outer.height());
    // The result is negative when the window is smaller than the frame. With 15 twips to the
    // pixel, a 640 pixel frame in 500 pixels gives (7500 - 9600) / 2 = -1050 twips, so 70 pixels
    // are cut off on each side.
    const double left = (PixelsToTwipsX(outer.width()) - PixelsToTwipsX(Frame1->width())) / 2;
    const double top = (PixelsToTwipsY(outer.height()) - PixelsToTwipsY(Frame1->height())) / 2;
    Frame1->move(TwipsToPixelsX(left), TwipsToPixelsY(top));
}

void frmabout::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmabout::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The size worked with before the showing may not be the one the window appears with, so the
    // frame is placed again.
    Form_Resize();
}
