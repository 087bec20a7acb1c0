#pragma once

#include "app/AccountInfo.h"
#include "app/WindowLink.h"
#include "core/NodeTable.h"
#include "core/SessionWindow.h"
#include "ui/CSkinDialog.h"

#include <QMetaType>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QLineEdit;
class QTableWidget;

namespace ui {

class CSkinButton;

// What one row of the node list carries as its item data.
struct _MORVEX_SERVER_STRUCT_ {
    static constexpr std::size_t kTextMax = 99;
    static constexpr std::size_t kAddressMax = 259;
    static constexpr std::size_t kRegionMax = 99;
    // `status` values.
    static constexpr std::int32_t kConnectable = 1;
    static constexpr std::int32_t kCannotConnect = 2;

    std::u16string text;    // the first column
    std::u16string address; // the node's address
    std::u16string region;  // "cn" for the rows of table nodes
    std::int32_t flag = 0;  // 1 for the rows of table nodes
    std::int32_t nodeIndex = 0;
    std::int32_t latency = 0; // the node's latency when the row was made
    std::int32_t status = kConnectable;

    bool operator==(const _MORVEX_SERVER_STRUCT_&) const = default;
};

// The node list window (template 135): every node of the node table with its
// speed and status words, a refresh that times all nodes again and re-ranks the
// table, and the choice of the node to connect to. The main window opens it
// modally from its node list button and, after OK, takes `chosenNodeIndex`;
// after either end it reads `refreshed`.
class CDailogIPList : public CSkinDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 135;
    // Control ids.
    static constexpr int kNodeList = 1003;
    static constexpr int kCloseButton = 1036;
    static constexpr int kChooseButton = 1043;
    static constexpr int kRefreshButton = 1046;
    static constexpr int kRefreshText = 1064;
    // Rows the window can hold: every node plus the last connection's row fit.
    static constexpr int kRowCapacity = 300;
    // Pixels the window has below its template's height.
    static constexpr int kExtraHeight = 10;
    // Column widths as parts of the list's client width.
    // The last column, the measured milliseconds, comes after the words.
    static constexpr double kColumnWidthFactors[4] = {0.46, 0.15, 0.18, 0.17};

    // What the window starts outside itself. Tests replace it.
    struct Services {
        // Starts the refresh survey of `table`, which reports through `link`.
        std::function<void(std::shared_ptr<app::WindowLink> link, core::NodeTable& table)>
            startRefreshSurvey;
    };
    static Services DefaultServices();

    explicit CDailogIPList(QWidget* parent = nullptr, core::NodeTable& table = core::TheNodeTable(),
                           Services services = DefaultServices());
    ~CDailogIPList() override;

    // The account's values, copied in by the main window before the window runs.
    void SetAccount(std::int32_t serviceCode, std::int32_t serviceCode2,
                    std::u16string serviceText);

    // Skin, columns, rows.
    void OnInitDialog();
    // OnInitDialog, then runs the window modally: IDOK or IDCANCEL.
    int DoModal();
    // Runs a node list window over `parent` as the main window's node list
    // button does, and says how it ended.
    static core::NodeListOutcome Run(QWidget* parent, const app::MainWindowHandOver& account,
                                     core::NodeTable& table = core::TheNodeTable(),
                                     Services services = DefaultServices());

    // The result: the chosen node's index in the node table (after OK).
    std::int32_t chosenNodeIndex() const { return chosenNodeIndex_; }
    // A refresh survey re-ranked the table while the window was open (or was
    // started from it and may still be doing so).
    bool refreshed() const { return refreshed_; }
    // The record of row `row`; an empty one when there is no such row.
    _MORVEX_SERVER_STRUCT_ RowRecord(int row) const;
    // The node index each row shows, in row order.
    std::int32_t RowNode(int row) const { return rowNodes_.at(static_cast<std::size_t>(row)); }
    bool refreshing() const { return refreshing_; }

    std::intptr_t OnWindowMessage(unsigned message, std::intptr_t wParam,
                                  std::intptr_t lParam) override;

  public slots:
    void done(int result) override;

  private:
    void CreateControls();
    void InsertColumns();
    void FillRows();
    void AddRow(const _MORVEX_SERVER_STRUCT_& record);
    void ChooseSelectedRow();
    void StartRefresh();
    void ShowRefreshRunning();
    void OnRefreshDone();

    core::NodeTable& table_;
    Services services_;

    CSkinButton* closeButton_ = nullptr;
    CSkinButton* chooseButton_ = nullptr;
    CSkinButton* refreshButton_ = nullptr;
    QTableWidget* nodeList_ = nullptr;
    QLineEdit* refreshText_ = nullptr;

    std::int32_t chosenNodeIndex_ = 0;
    std::int32_t serviceCode_ = 0;
    std::int32_t serviceCode2_ = 0;
    std::array<std::int32_t, kRowCapacity> rowNodes_{};
    std::u16string serviceText_;
    bool refreshed_ = false;
    bool refreshing_ = false;
};

} // namespace ui

Q_DECLARE_METATYPE(ui::_MORVEX_SERVER_STRUCT_)
