#pragma once

#include "core/GameCatalogue.h"
#include "ui/CSkinDialog.h"

#include <QCollator>

#include <optional>
#include <string>

class QLineEdit;
class QListWidget;

namespace ui {

class CSkinButton;

// The game list window (template 136): the user types the beginning of a
// game's short name or full name, the matching games show in a sorted list,
// one click on a game chooses it, and so does Enter on the highlighted one. The main window opens it modally from
// its game list button and, after OK, takes `chosenGame`.
class CGameList : public CSkinDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 136;
    // Control ids.
    static constexpr int kCloseButton = 1056;
    static constexpr int kSearchEdit = 1061;
    static constexpr int kResultList = 1062;

    explicit CGameList(QWidget* parent = nullptr,
                       core::GameCatalogue& catalogue = core::TheGameCatalogue());
    ~CGameList() override;

    // Skin, icon, and the catalogue when it is not loaded yet.
    void OnInitDialog();
    // OnInitDialog, then runs the window modally: IDOK or IDCANCEL.
    int DoModal();
    // Runs a game list window over `parent` as the main window's game list
    // button does: the chosen game's full name when it ended with OK.
    static std::optional<std::u16string>
    Run(QWidget* parent, core::GameCatalogue& catalogue = core::TheGameCatalogue());

    // The typed text, upper-cased, as the last search used it.
    const std::u16string& searchText() const { return searchText_; }
    // The result: the chosen game's full name (after OK).
    const std::u16string& chosenGame() const { return chosenGame_; }

  protected:
    // Up and Down in the search field move the highlight; Enter chooses.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateControls();
    void FilterGames();
    // Inserts `name` where the list's sort order puts it.
    void AddSorted(const QString& name);
    void TakeSelectedGame();

    core::GameCatalogue& catalogue_;
    // The order in which the list keeps its items (a list box of the Chinese
    // desktop sorts by the locale's collation, case-insensitively).
    QCollator collator_;

    CSkinButton* closeButton_ = nullptr;
    QListWidget* resultList_ = nullptr;
    QLineEdit* searchEdit_ = nullptr;

    std::u16string searchText_;
    std::u16string chosenGame_;
    bool ended_ = false;
};

} // namespace ui
