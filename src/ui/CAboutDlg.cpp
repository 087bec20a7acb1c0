/*
 * Builds the fixed-size about box from dialog-unit geometry: a version line, a legal notice, a
 * default OK button that accepts, and a link label. The static VersionLine and LinkTarget give the
 * version text and the link address without building the dialog. The link's visible text is a
 * constant, while its target comes from app::HomeSiteUrl. Activating the link calls OpenPage
 * rather than leaving the label to open it.
 */
#include "ui/CAboutDlg.h"

#include "app/Endpoints.h"
#include "ui/CSkinDialog.h"
#include "ui/DialogUnits.h"
#include "ui/PageOpener.h"

#include <QLabel>
#include <QPushButton>

namespace ui {
namespace {
constexpr char16_t kProductCode[] = u"D7overe";
constexpr char16_t kLegalNotice[] = u"版权所有 (C) 2026 D7overe";
constexpr char16_t kLinkText[] = u"www.d7overe.com";
} // namespace

QString CAboutDlg::VersionLine() {
    return QString::fromUtf16(kProductCode) + QStringLiteral("  Version 3.0");
}

QString CAboutDlg::LinkTarget() {
    return QString::fromStdU16String(app::HomeSiteUrl());
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    MakeFixedBox(*this);
    setWindowTitle(QStringLiteral("Q7"));
    // 235 by 55 dialog units, converted to pixels by DialogUnits.
    setFixedSize(DialogUnits::Size(235, 55));

    auto* version = new QLabel(VersionLine(), this);
    version->setGeometry(DialogUnits::Rect(40, 10, 134, 11));
    auto* notice = new QLabel(QString::fromUtf16(kLegalNotice), this);
    notice->setGeometry(DialogUnits::Rect(39, 23, 119, 8));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    // The object name "1" is the button's control ID, the same ID-as-name scheme the link uses.
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    ok->setGeometry(DialogUnits::Rect(180, 6, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // The link shows one address and opens another, as the vendor's link does.
    auto* link = new QLabel(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(LinkTarget(), QString::fromUtf16(kLinkText)),
        this);
    // Named after kLinkId (1042), so the control can be found by its ID.
    link->setObjectName(QString::number(kLinkId));
    link->setGeometry(DialogUnits::Rect(36, 41, 114, 14));
    // Only the link can be used by mouse or keyboard; the label's text itself cannot be selected.
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(link, &QLabel::linkActivated, this,
            [](const QString& target) { OpenPage(target.toStdU16String()); });
}

} // namespace ui
