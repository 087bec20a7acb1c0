/*
 * Searches the game catalogue as the user types and ends with the chosen game. Run builds the
 * window, and DoModal calls OnInitDialog (skin, icon, a one-time catalogue load) before exec.
 * Every edit in the search field clears the list and refills it from FindGames, inserting each
 * match in collation order. A press on an item, or Enter in the field or list, hands the
 * highlighted item's text to chosenGame_ and ends with IDOK; `ended_` makes sure only the first
 * such choice counts.
 */
#include "ui/CGameList.h"

#include "app/CMorvexApp.h"
#include "ui/CSkinButton.h"
#include "ui/DialogUnits.h"
#include "ui/GameSearch.h"
#include "ui/ProgramIcon.h"
#include "ui/QtText.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>

namespace ui {
namespace {

constexpr char16_t kSkinFile[] = u"setting.ini";
constexpr std::u16string_view kSkinSection = u"game";

// Upper case unit by unit, so the text keeps its length and its Chinese.
std::u16string UpperCased(const QString& text) {
    QString upper = text;
    for (QChar& unit : upper)
        unit = unit.toUpper();
    return upper.toStdU16String();
}

} // namespace

CGameList::CGameList(QWidget* parent, core::GameCatalogue& catalogue)
    : CSkinDialog(kTemplateId, parent), catalogue_(catalogue),
      collator_(QLocale(QLocale::Chinese, QLocale::China)) {
    // With case ignored, "abc" and "ABC" compare equal, and AddSorted then keeps them in the order
    // they arrived.
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    setFixedSize(DialogUnits::Size(277, 116));
    SetClosesOnEscape(true);
    QFont dialogFont = font();
    dialogFont.setPixelSize(12);
    setFont(dialogFont);
    CreateControls();
}

CGameList::~CGameList() = default;

void CGameList::CreateControls() {
    // Template order.
    closeButton_ = new CSkinButton(this);
    closeButton_->setObjectName(QString::number(kCloseButton));
    closeButton_->setGeometry(DialogUnits::Rect(256, 0, 20, 14));

    searchEdit_ = new QLineEdit(this);
    searchEdit_->setObjectName(QString::number(kSearchEdit));
    searchEdit_->setGeometry(DialogUnits::Rect(59, 11, 114, 12));
    searchEdit_->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid #c5d0dc; border-radius: 4px; padding: 0 6px;"
                       " background: white; color: #1e2b3a; font-size: 13px; }"
                       "QLineEdit:focus { border-color: #35d0e0; }"));

    resultList_ = new QListWidget(this);
    resultList_->setObjectName(QString::number(kResultList));
    resultList_->setGeometry(DialogUnits::Rect(18, 39, 223, 61));
    resultList_->setSelectionMode(QAbstractItemView::SingleSelection);
    resultList_->setStyleSheet(
        QStringLiteral("QListWidget { border: 1px solid #c5d0dc; background: white; color: #1e2b3a;"
                       " font-size: 13px; outline: none; }"
                       "QListWidget::item { border: none; padding: 2px 6px; }"
                       "QListWidget::item:hover { background: #e6f6f5; color: #1e2b3a; }"
                       "QListWidget::item:selected { background: #16a3a0; color: white; }"));

    // Closing ends with IDCANCEL, so Run returns nullopt.
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { done(app::IDCANCEL); });
    // Every change in the text rebuilds the whole list from scratch.
    connect(searchEdit_, &QLineEdit::textChanged, this, [this] { FilterGames(); });
    // A press on a game chooses it, also on the one already highlighted. Keys
    // only move the highlight (Up, Down, in the list or in the search field);
    // Enter chooses the highlighted game.
    connect(resultList_, &QListWidget::itemPressed, this, [this] { TakeSelectedGame(); });
    setTabOrder(searchEdit_, resultList_);
    setTabOrder(resultList_, closeButton_);
}

void CGameList::OnInitDialog() {
    LoadSkin(kSkinFile, kSkinSection);
    ApplyButtonSkin(*closeButton_, u"OnBnClickedButtonGclose", kSkinFile, kSkinSection);
    setWindowIcon(ProgramIcon());
    // Only the first window does the load; later windows reuse the loaded catalogue.
    if (!catalogue_.gamesLoaded)
        core::LoadGameCatalogue(core::kGameCatalogueListWindowMessage, catalogue_);
    searchEdit_->setFocus();
}

int CGameList::DoModal() {
    OnInitDialog();
    // Any exec result other than IDOK, such as an Escape close, counts as IDCANCEL.
    return exec() == app::IDOK ? app::IDOK : app::IDCANCEL;
}

std::optional<std::u16string> CGameList::Run(QWidget* parent, core::GameCatalogue& catalogue) {
    CGameList window(parent, catalogue);
    if (window.DoModal() != app::IDOK)
        return std::nullopt;
    // The name is copied into the optional before the local window is destroyed.
    return window.chosenGame();
}

void CGameList::FilterGames() {
    searchText_ = UpperCased(searchEdit_->text());
    resultList_->clear();
    // An empty field leaves the list empty rather than listing every game.
    if (!searchText_.empty()) {
        for (const std::u16string& name : FindGames(catalogue_, searchText_))
            AddSorted(ToQt(name));
        // The top match is highlighted, so Enter chooses it at once. When nothing matched there is
        // no row 0, currentItem stays null and Enter does nothing.
        resultList_->setCurrentRow(0);
    }
}

bool CGameList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == searchEdit_ || watched == resultList_)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter is consumed here, so it chooses a game instead of reaching the dialog's own key
        // handling.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            TakeSelectedGame();
            return true;
        }
        // Up and Down are handled only from the search field; inside the list, the list moves its
        // own highlight.
        if (watched == searchEdit_ && (key == Qt::Key_Up || key == Qt::Key_Down) &&
            resultList_->count() > 0) {
            const int step = key == Qt::Key_Down ? 1 : -1;
            resultList_->setCurrentRow(
                std::clamp(resultList_->currentRow() + step, 0, resultList_->count() - 1));
            return true;
        }
    }
    return CSkinDialog::eventFilter(watched, event);
}

void CGameList::AddSorted(const QString& name) {
    // After the items that sort before it or equal to it, as a sorted list
    // box adds a string.
    int low = 0;
    int high = resultList_->count();
    // A binary search for the first item that sorts after `name`, an upper bound. For items A, B,
    // B, C and name B it ends with low = 3, after both Bs.
    while (low < high) {
        const int middle = (low + high) / 2;
        if (collator_.compare(resultList_->item(middle)->text(), name) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    resultList_->insertItem(low, name);
}

void CGameList::TakeSelectedGame() {
    const QListWidgetItem* item = resultList_->currentItem();
    // A press and an Enter can both arrive before the window is gone; only the first sets the
    // result and calls done.
    if (ended_ || item == nullptr)
        return;
    ended_ = true;
    chosenGame_ = item->text().toStdU16String();
    done(app::IDOK);
}

} // namespace ui
