/*
 * Builds the four window skins (login, main, node list and game list), each as a WindowSkin
 * holding a section name, a pixel size, a corner radius, a background callback and a button list.
 * Window sizes and many control rectangles come from dialog-unit template values converted by
 * ui::DialogUnits, so captions and frames painted here line up with controls placed from the same
 * units; the other rectangles are plain pixels. Every background callback captures those
 * rectangles by value, so it stays usable after its builder returns. Inside each callback the
 * panel is painted first, then the banner, text and footer, and the window frame last, so nothing
 * covers the frame line.
 */
#include "WindowSkins.h"

#include "ui/DialogUnits.h"

namespace skingen {
namespace {

// Converts a template rectangle in dialog units to pixels, so the numbers below can be copied from
// the dialog templates.
QRect DialogRect(int x, int y, int width, int height) {
    return ui::DialogUnits::Rect(x, y, width, height);
}

QSize TemplateSize(int widthUnits, int heightUnits) {
    return ui::DialogUnits::Size(widthUnits, heightUnits);
}

// Fills the whole area flat; the default is the light panel colour, and the main skin passes a
// slightly darker one.
void PaintPanel(QPainter& painter, const QRect& area, const QColor& colour = colours::kPanel) {
    painter.fillRect(area, colour);
}

// Fills from `top` to the bottom of the window, then draws a one-pixel line in kLine along the
// footer's top edge.
void PaintFooter(QPainter& painter, QSize size, int top) {
    painter.fillRect(QRect(0, top, size.width(), size.height() - top), colours::kFooter);
    painter.fillRect(QRect(0, top, size.width(), 1), colours::kLine);
}

// The 18-pixel logo is centred vertically in the bar: a 32-pixel bar puts it at y = 7. The title
// starts 7 pixels right of the logo in a box as tall as the bar, using PaintText's default left
// and vertically centred alignment.
void PaintTitle(QPainter& painter, int x, int barHeight, const QString& title) {
    const int logo = 18;
    PaintLogo(painter, QRectF(x, (barHeight - logo) / 2.0, logo, logo));
    PaintText(painter, QRect(x + logo + 7, 0, 260, barHeight), title, SkinFont(13, true),
              QColor(255, 255, 255, 235));
}

// A field label, right-aligned against its input.
void PaintFieldLabel(QPainter& painter, const QRect& input, const QString& text) {
    // The label box is 56 pixels wide and ends 8 pixels left of the input: for an input at x = 100
    // it spans 36 to 92.
    PaintText(painter, QRect(input.left() - 64, input.top(), 56, input.height()), text,
              SkinFont(13), colours::kText, Qt::AlignRight | Qt::AlignVCenter);
}

// ---------------------------------------------------------------- login
// Template 129: 235 x 148 dialog units.
WindowSkin LoginSkin() {
    // The window is 10 pixels wider and taller in no direction beyond the template; its rectangles
    // are captured for the callback below.
    WindowSkin skin;
    skin.section = QStringLiteral("login");
    skin.size = TemplateSize(235, 148);
    skin.radius = 10;
    const QRect userField = DialogRect(51, 69, 120, 18);
    const QRect passwordField = DialogRect(51, 94, 120, 17);
    const QRect rememberBox = DialogRect(52, 121, 8, 8);
    // A 100-pixel banner holds the title row and the large name; the form sits on the panel
    // between the banner and the footer, which starts at y = 220.
    skin.paintBackground = [=](QPainter& painter, QSize size) {
        const int bannerBottom = 100;
        const int footerTop = 220;
        PaintPanel(painter, QRect(QPoint(0, 0), size));
        PaintBanner(painter, QRect(0, 0, size.width(), bannerBottom), size.width());
        PaintTitle(painter, 12, 32, QStringLiteral("D7overe 网游加速器"));
        PaintText(painter, QRect(22, 38, 220, 38), QStringLiteral("D7overe"), SkinFont(30, true),
                  Qt::white);
        PaintText(painter, QRect(24, 74, 220, 18), QStringLiteral("智能选路 · 低延迟 · 稳定畅玩"),
                  SkinFont(12), QColor(0x9b, 0xe8, 0xef));
        // A thin accent line between banner and form.
        QLinearGradient accent(0, 0, size.width(), 0);
        accent.setColorAt(0, colours::kCyan);
        accent.setColorAt(1, colours::kTeal);
        // A two-pixel cyan-to-teal line along the banner's bottom edge separates it from the form.
        painter.fillRect(QRect(0, bannerBottom, size.width(), 2), accent);

        PaintFieldLabel(painter, userField, QStringLiteral("账  号"));
        PaintFieldLabel(painter, passwordField, QStringLiteral("密  码"));
        // The caption starts 6 pixels right of the checkbox and 2 pixels above its top, so it sits
        // level with the box.
        PaintText(painter, QRect(rememberBox.right() + 6, rememberBox.top() - 2, 80, 17),
                  QStringLiteral("记住密码"), SkinFont(12), colours::kText);
        PaintFooter(painter, size, footerTop);
        // This radius is written separately from skin.radius; the two must be changed together, or
        // the frame will not follow the cut edge.
        PaintWindowFrame(painter, size, 10);
    };
    // Each button's bitmap file name starts with the section's prefix.
    const QString image = QStringLiteral("login_");
    // Each entry holds a control name, a bitmap file, two texts, a pixel rectangle, a look and a
    // label; window glyph buttons have an empty label. Close and minimise sit 28 pixels apart at
    // the top right.
    skin.buttons = {
        {"IDC_BUTTON_LOGIN", image + "login.bmp", "登录", QRect(218, 186, 124, 30),
         ButtonLook::Primary, "登  录"},
        {"IDC_BUTTON_CLOSE",
         image + "close.bmp",
         "关闭",
         QRect(321, 6, 26, 22),
         ButtonLook::Close,
         {}},
        {"IDC_BUTTON_MINIZE",
         image + "minimize.bmp",
         "最小化",
         QRect(293, 6, 26, 22),
         ButtonLook::Minimise,
         {}},
        {"IDC_BUTTON_REGIST", image + "regist.bmp", "注册新账号", QRect(266, 116, 72, 22),
         ButtonLook::Link, "注册账号"},
        {"IDC_BUTTON_FIND_PASSWORD", image + "findpass.bmp", "找回密码", QRect(266, 156, 72, 22),
         ButtonLook::Link, "找回密码"},
        {"IDC_HOME", image + "home.bmp", "访问官方主页", QRect(258, 44, 80, 22), ButtonLook::Pill,
         "官方主页"},
        {"cz_online", image + "recharge.bmp", "在线充值", QRect(258, 71, 80, 22), ButtonLook::Pill,
         "在线充值"},
    };
    return skin;
}

// ---------------------------------------------------------------- main
// Template 102: 462 x 343 dialog units.
WindowSkin MainSkin() {
    // The account, news and status rectangles follow the template in dialog units; the node combo
    // and connect button are placed in pixels.
    WindowSkin skin;
    skin.section = QStringLiteral("main");
    skin.size = TemplateSize(462, 343);
    skin.radius = 10;
    const QRect balance = DialogRect(60, 67, 71, 8);
    const QRect service = DialogRect(57, 78, 94, 8);
    const QRect validity = DialogRect(57, 88, 90, 8);
    const QRect news = DialogRect(5, 103, 131, 166);
    const QRect status = DialogRect(3, 322, 275, 16);
    const QRect nodeCombo(368, 110, 200, 24);
    // Connect and disconnect share this rectangle, so both strips are painted over the same halo
    // background.
    const QRect connect(350, 240, 194, 69);
    skin.paintBackground = [=](QPainter& painter, QSize size) {
        // The title bar is 46 pixels high and the navigation links sit inside it at y = 12.
        const int barHeight = 46;
        PaintPanel(painter, QRect(QPoint(0, 0), size), QColor(0xec, 0xf1, 0xf6));
        PaintBanner(painter, QRect(0, 0, size.width(), barHeight), size.width());
        PaintTitle(painter, 14, barHeight, QStringLiteral("D7overe 网游加速器"));

        // Account card, its value labels sit right of these captions.
        const QRectF account(8, 54, 197, 106);
        PaintCard(painter, account);
        PaintText(painter, QRect(20, 60, 170, 24), QStringLiteral("我的账户"), SkinFont(14, true),
                  colours::kText);
        painter.fillRect(QRect(18, 88, 177, 1), colours::kLine);
        // Each caption starts at x = 20 and ends 2 pixels left of its value label, one pixel
        // taller above and below so the baselines match.
        auto caption = [&](const QRect& value, const QString& text) {
            PaintText(painter, QRect(20, value.top() - 1, value.left() - 22, value.height() + 2),
                      text, SkinFont(12), colours::kMuted);
        };
        caption(balance, QStringLiteral("余额："));
        caption(service, QStringLiteral("服务："));
        caption(validity, QStringLiteral("有效期："));

        // News panel frame; the web view covers its inside.
        PaintCard(painter, QRectF(news).adjusted(-1, -1, 1, 1), 4);
        // The brand card at the bottom of the left column is as wide as the account card, 197
        // pixels.
        PaintCard(painter, QRectF(8, 446, 197, 64));
        PaintLogo(painter, QRectF(20, 461, 34, 34));
        PaintText(painter, QRect(62, 458, 140, 20), QStringLiteral("D7overe"), SkinFont(15, true),
                  colours::kText);
        PaintText(painter, QRect(62, 478, 140, 18), QStringLiteral("让每一局都更流畅"),
                  SkinFont(12), colours::kMuted);

        // Acceleration card.
        const QRectF work(215, 54, 470, 456);
        PaintCard(painter, work);
        painter.fillRect(QRect(231, 70, 3, 16), colours::kAccent);
        PaintText(painter, QRect(241, 64, 300, 28), QStringLiteral("游戏加速"), SkinFont(17, true),
                  colours::kText);
        PaintText(painter, QRect(262, nodeCombo.top(), 100, nodeCombo.height()),
                  QStringLiteral("加速节点"), SkinFont(13), colours::kText,
                  Qt::AlignRight | Qt::AlignVCenter);
        PaintText(
            painter, QRect(235, 150, 430, 20),
            QStringLiteral("默认使用上次连接的节点（首次为列表首个），可在节点列表中按延迟选择。"),
            SkinFont(12), colours::kMuted);

        // A soft halo behind the connect button, flattened to an ellipse.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // Moving the origin to the button centre and scaling y by 0.42 turns the 230-pixel circle
        // into an ellipse 460 wide and about 193 high.
        painter.translate(QRectF(connect).center());
        painter.scale(1.0, 0.42);
        QRadialGradient halo(QPointF(0, 0), 230);
        halo.setColorAt(0, QColor(0x35, 0xd0, 0xe0, 80));
        halo.setColorAt(0.55, QColor(0x35, 0xd0, 0xe0, 22));
        halo.setColorAt(1, QColor(0x35, 0xd0, 0xe0, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(QPointF(0, 0), 230, 230);
        painter.restore();

        // Three feature chips under the button.
        const QStringList features = {QStringLiteral("智能选路"), QStringLiteral("低延迟"),
                                      QStringLiteral("稳定连接")};
        // Chips start at x = 283, 397 and 511, each 100 by 28 with a 14-pixel radius for round
        // ends; the dot sits 16 pixels in and the text starts 26 pixels in.
        for (int i = 0; i < features.size(); ++i) {
            const QRectF chip(283 + i * 114, 340, 100, 28);
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(0xbf, 0xe6, 0xe4), 1));
            painter.setBrush(QColor(0xee, 0xf9, 0xf8));
            painter.drawRoundedRect(chip, 14, 14);
            painter.setBrush(colours::kAccent);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPointF(chip.left() + 16, chip.center().y()), 3.5, 3.5);
            painter.restore();
            PaintText(painter, chip.toRect().adjusted(26, 0, 0, 0), features[i], SkinFont(12),
                      colours::kAccent.darker(120));
        }

        // The footer starts 7 pixels above the status bar's rectangle, so the bar sits inside it.
        PaintFooter(painter, size, status.top() - 7);
        // The right-aligned name ends 14 pixels from the right edge (210 minus 196) and fills the
        // footer's height.
        PaintText(
            painter,
            QRect(size.width() - 210, status.top() - 7, 196, size.height() - status.top() + 7),
            QStringLiteral("D7overe 网游加速器"), SkinFont(11), colours::kMuted,
            Qt::AlignRight | Qt::AlignVCenter);
        // Must match skin.radius, which is 10 for this window.
        PaintWindowFrame(painter, size, 10);
    };
    const QString image = QStringLiteral("main_");
    skin.buttons = {
        {"IDC_BUTTON_CLOSE",
         image + "close.bmp",
         "关闭",
         QRect(659, 12, 26, 22),
         ButtonLook::Close,
         {}},
        {"IDC_BUTTON_MINIZE",
         image + "minimize.bmp",
         "最小化",
         QRect(631, 12, 26, 22),
         ButtonLook::Minimise,
         {}},
        {"IDC_BUTTON_DISCONN", image + "disconnect.bmp", "断开加速", connect, ButtonLook::Stop,
         "停止加速"},
        {"IDC_BUTTON_CONNECT", image + "connect.bmp", "开始加速", connect, ButtonLook::Primary,
         "开始加速"},
        {"IDC_BUTTON_BACK", image + "contact.bmp", "联系我们", QRect(287, 12, 76, 22),
         ButtonLook::NavLink, "联系我们"},
        {"IDC_BUTTON_CZ", image + "recharge.bmp", "账户充值", QRect(367, 12, 76, 22),
         ButtonLook::NavLink, "账户充值"},
        {"IDC_BUTTON_HELP", image + "help.bmp", "帮助中心", QRect(447, 12, 76, 22),
         ButtonLook::NavLink, "帮助中心"},
        {"IDC_BUTTON_USERCENTER", image + "usercenter.bmp", "用户中心", QRect(527, 12, 76, 22),
         ButtonLook::NavLink, "用户中心"},
        {"IDC_BUTTON_GAMELIST", image + "gamelist.bmp", "选择游戏", QRect(575, 190, 90, 29),
         ButtonLook::Secondary, "选择游戏"},
        {"IDC_BUTTON_IPLIST", image + "iplist.bmp", "查看全部节点", QRect(575, 105, 90, 29),
         ButtonLook::Secondary, "节点列表"},
        {"IDC_BUTTON5", image + "button5.bmp", "更多", QRect(235, 400, 90, 29),
         ButtonLook::Secondary, "更多"},
        {"IDC_BUTTON6", image + "button6.bmp", "设置", QRect(335, 400, 90, 29),
         ButtonLook::Secondary, "设置"},
    };
    return skin;
}

// ---------------------------------------------------------------- node list
// Template 135: 310 x 167 dialog units.
WindowSkin NodeListSkin() {
    WindowSkin skin;
    skin.section = QStringLiteral("ip");
    // Ten pixels below the template's height: its OK button would otherwise
    // touch the window's bottom edge and rounded corners.
    skin.size = TemplateSize(310, 167) + QSize(0, 10);
    // The frame below passes the same radius of 8 on its own.
    skin.radius = 8;
    const QRect list = DialogRect(9, 18, 286, 135);
    skin.paintBackground = [=](QPainter& painter, QSize size) {
        const int barHeight = 27;
        PaintPanel(painter, QRect(QPoint(0, 0), size));
        PaintBanner(painter, QRect(0, 0, size.width(), barHeight), size.width());
        PaintTitle(painter, 10, barHeight, QStringLiteral("节点列表"));
        // Fills the list rectangle grown by one pixel on every side in kLine, giving the list a
        // one-pixel border.
        painter.fillRect(list.adjusted(-1, -1, 1, 1), colours::kLine);
        PaintWindowFrame(painter, size, 8);
    };
    const QString image = QStringLiteral("ip_");
    // The close button sits 6 pixels from the right edge of the 465-pixel-wide window: 433 plus 26
    // ends at 459.
    skin.buttons = {
        {"IDC_BUTTON1", image + "close.bmp", "关闭", QRect(433, 3, 26, 21), ButtonLook::Close, {}},
        {"IDC_BUTTON_SelectGame", image + "select.bmp", "使用选中的节点", QRect(187, 254, 90, 20),
         ButtonLook::Primary, "确定"},
        {"IDC_BUTTON_FLUSH", image + "refresh.bmp", "重新测量全部节点的延迟", QRect(355, 4, 72, 19),
         ButtonLook::Pill, "刷新延迟"},
    };
    return skin;
}

// ---------------------------------------------------------------- game list
// Template 136: 277 x 116 dialog units.
WindowSkin GameListSkin() {
    WindowSkin skin;
    skin.section = QStringLiteral("game");
    skin.size = TemplateSize(277, 116);
    skin.radius = 8;
    const QRect search = DialogRect(59, 11, 114, 12);
    const QRect list = DialogRect(18, 39, 223, 61);
    skin.paintBackground = [=](QPainter& painter, QSize size) {
        // The banner here is 50 pixels high and holds the search row, so its caption and hint are
        // light text on the dark band.
        const int bandBottom = 50;
        PaintPanel(painter, QRect(QPoint(0, 0), size));
        PaintBanner(painter, QRect(0, 0, size.width(), bandBottom), size.width());
        // The caption is right-aligned in a box running from x = 12 to 6 pixels left of the search
        // field.
        PaintText(painter, QRect(12, search.top(), search.left() - 18, search.height()),
                  QStringLiteral("搜索游戏"), SkinFont(13, true), Qt::white,
                  Qt::AlignRight | Qt::AlignVCenter);
        // The hint starts 10 pixels right of the search field, in the same row.
        PaintText(painter, QRect(search.right() + 10, search.top(), 110, search.height()),
                  QStringLiteral("输入名称或首字母"), SkinFont(11), QColor(0x9b, 0xe8, 0xef));
        painter.fillRect(list.adjusted(-1, -1, 1, 1), colours::kLine);
        // The hint sits 4 pixels below the list, as wide as the list.
        PaintText(painter, QRect(list.left(), list.bottom() + 4, list.width(), 20),
                  QStringLiteral("单击列表中的游戏即可选择"), SkinFont(11), colours::kMuted);
        PaintWindowFrame(painter, size, 8);
    };
    skin.buttons = {
        {"OnBnClickedButtonGclose",
         QStringLiteral("game_close.bmp"),
         "关闭",
         QRect(384, 4, 26, 21),
         ButtonLook::Close,
         {}},
    };
    return skin;
}

} // namespace

// Builds each skin afresh on every call, in the order login, main, node list, game list.
std::vector<WindowSkin> AllWindowSkins() {
    return {LoginSkin(), MainSkin(), NodeListSkin(), GameListSkin()};
}

} // namespace skingen
