/*
 * Shows the node table as a four-column list in a skinned modal dialog, lets the user pick a node
 * by its row, and starts or follows a latency refresh. Run builds the dialog; DoModal loads the
 * skin and fills the rows before exec; then the chosen node index and whether a refresh ran are
 * copied into the outcome. Each row keeps a copy of its record in its first cell, and `rowNodes_`
 * maps each row to its node index. Refreshes are coordinated through NodeListRefresh, which is
 * shared across windows. Its completion arrives as WM_REFRESH_DONE and refills the list; done and
 * the destructor detach the window from it.
 */
#include "ui/CDailogIPList.h"

#include "app/CMorvexApp.h"
#include "app/MessageBox.h"
#include "core/LatencySurvey.h"
#include "core/LatencyWords.h"
#include "platform/TextCodec.h"
#include "ui/CSkinButton.h"
#include "ui/DialogUnits.h"
#include "ui/NodeListRefresh.h"
#include "ui/QtText.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>

#include <algorithm>

namespace ui {
namespace {

using Record = _MORVEX_SERVER_STRUCT_;

constexpr char16_t kSkinFile[] = u"setting.ini";
constexpr std::u16string_view kSkinSection = u"ip";
constexpr std::u16string_view kLastNodePrefix = u"上次连接线路：";
constexpr std::u16string_view kTableRegion = u"cn";
constexpr std::u16string_view kConnectableWord = u"可连接";
constexpr std::u16string_view kCannotConnectWord = u"无法连接";
constexpr std::u16string_view kNoRowChosen = u"请选择加速服务器!";
constexpr std::u16string_view kNoRowChosenCaption = u"警告";
constexpr std::u16string_view kRefreshRunning = u"正在进行刷新PING值计算请稍后......";
constexpr std::u16string_view kRefreshDone = u"PING值计算完成";

// Column order of the list; the header labels in InsertColumns follow the same order.
constexpr int kTextColumn = 0;
constexpr int kSpeedColumn = 1;
constexpr int kStatusColumn = 2;
constexpr int kDelayColumn = 3;
// Data role of the first cell that holds the row's whole record.
constexpr int kRecordRole = Qt::UserRole;

// The measured milliseconds; the marker values are no measurement and show as words.
QString DelayText(std::int32_t latency) {
    // 0 means not measured yet, and each core marker gets its own word. Any other value, such as
    // 37, shows as "37 ms".
    switch (latency) {
    case 0:
        return QStringLiteral("未测");
    case core::LatencyShortReply:
        return QStringLiteral("回应异常");
    case core::LatencySocketError:
        return QStringLiteral("检测出错");
    case core::LatencyNoReply:
        return QStringLiteral("防PING");
    case core::LatencyUnavailable:
        return QStringLiteral("无法连接");
    default:
        return QStringLiteral("%1 ms").arg(latency);
    }
}

// Only latencies that core::IsMarkedUnavailable accepts mark the row as unable to connect; every
// other value, measured or not, marks it connectable.
std::int32_t StatusOf(std::int32_t latency) {
    return core::IsMarkedUnavailable(latency) ? _MORVEX_SERVER_STRUCT_::kCannotConnect
                                              : _MORVEX_SERVER_STRUCT_::kConnectable;
}

QTableWidgetItem* MakeCell(std::u16string_view text) {
    auto* cell = new QTableWidgetItem(ToQt(text));
    // Selectable and enabled but never editable, in keeping with the read-only list.
    cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return cell;
}

// A report-style list: header, grid lines, whole rows selected, nothing editable.
QTableWidget* MakeNodeList(QWidget* parent, const QRect& place) {
    auto* list = new QTableWidget(parent);
    list->setObjectName(QString::number(CDailogIPList::kNodeList));
    list->setGeometry(place);
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows may be selected; ChooseSelectedRow takes the topmost of them.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setWordWrap(false);
    list->setTextElideMode(Qt::ElideRight);
    list->verticalHeader()->hide();
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed rows of 22 pixels, the same as the header height in the style sheet.
    list->verticalHeader()->setDefaultSectionSize(22);
    list->horizontalHeader()->setHighlightSections(false);
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->horizontalHeader()->setStretchLastSection(false);
    list->setStyleSheet(QStringLiteral(
        "QTableWidget { border: 1px solid #c5d0dc; background: white; color: #1e2b3a;"
        " gridline-color: #e3e9f0; selection-background-color: #16a3a0;"
        " selection-color: white; outline: none; }"
        "QTableWidget:disabled { background: #eef2f6; color: #8a97a8; }"
        "QHeaderView::section { background: #e7edf3; color: #1e2b3a; border: none;"
        " border-right: 1px solid #d9e2ec; border-bottom: 1px solid #d9e2ec; padding: 0 6px;"
        " height: 22px; }"));
    return list;
}

} // namespace

CDailogIPList::Services CDailogIPList::DefaultServices() {
    Services services;
    // The default service starts the core refresh survey; Run accepts other Services, so the way a
    // survey starts can be replaced.
    services.startRefreshSurvey = [](std::shared_ptr<app::WindowLink> link,
                                     core::NodeTable& table) {
        core::StartRefreshSurvey(std::move(link), table);
    };
    return services;
}

CDailogIPList::CDailogIPList(QWidget* parent, core::NodeTable& table, Services services)
    : CSkinDialog(kTemplateId, parent), table_(table), services_(std::move(services)) {
    // Ten pixels below the template's height, as its skin is drawn: the OK
    // button would otherwise touch the bottom edge and its rounded corners.
    setFixedSize(DialogUnits::Size(310, 167) + QSize(0, kExtraHeight));
    SetClosesOnEscape(true);
    // A 12-pixel font for the whole dialog, inherited by the list and the buttons that
    // CreateControls makes next.
    QFont dialogFont = font();
    dialogFont.setPixelSize(12);
    setFont(dialogFont);
    CreateControls();
}

// Detaches again for a window that is destroyed without going through done.
CDailogIPList::~CDailogIPList() {
    NodeListRefresh::Detach(this);
}

void CDailogIPList::SetAccount(std::int32_t serviceCode, std::int32_t serviceCode2,
                               std::u16string serviceText) {
    serviceCode_ = serviceCode;
    serviceCode2_ = serviceCode2;
    serviceText_ = std::move(serviceText);
}

// Geometry is in dialog units; the refresh text box lies over the middle of the list area.
void CDailogIPList::CreateControls() {
    // Template order.
    nodeList_ = MakeNodeList(this, DialogUnits::Rect(9, 18, 286, 135));

    // Each button is named after its control ID, as the list is.
    auto makeButton = [this](int id, const QRect& place) {
        auto* button = new CSkinButton(this);
        button->setObjectName(QString::number(id));
        button->setGeometry(place);
        return button;
    };
    closeButton_ = makeButton(kCloseButton, DialogUnits::Rect(288, 0, 22, 14));
    chooseButton_ = makeButton(kChooseButton, DialogUnits::Rect(121, 153, 50, 14));
    refreshButton_ = makeButton(kRefreshButton, DialogUnits::Rect(1, 2, 35, 14));

    refreshText_ = new QLineEdit(this);
    refreshText_->setObjectName(QString::number(kRefreshText));
    refreshText_->setGeometry(DialogUnits::Rect(63, 40, 165, 89));
    refreshText_->setAlignment(Qt::AlignCenter);
    refreshText_->hide();

    // Close ends with IDCANCEL, so Run reports the dialog as not accepted.
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { done(app::IDCANCEL); });
    connect(chooseButton_, &QAbstractButton::clicked, this, [this] { ChooseSelectedRow(); });
    connect(refreshButton_, &QAbstractButton::clicked, this, [this] { StartRefresh(); });
}

// The skin loads before its buttons are skinned, and the columns exist before FillRows adds rows.
// refreshed_ starts false each time the dialog is shown.
void CDailogIPList::OnInitDialog() {
    LoadSkin(kSkinFile, kSkinSection);
    ApplyButtonSkin(*closeButton_, u"IDC_BUTTON1", kSkinFile, kSkinSection);
    ApplyButtonSkin(*chooseButton_, u"IDC_BUTTON_SelectGame", kSkinFile, kSkinSection);
    ApplyButtonSkin(*refreshButton_, u"IDC_BUTTON_FLUSH", kSkinFile, kSkinSection);
    InsertColumns();
    refreshed_ = false;
    FillRows();

    // A refresh started from an earlier node list window may still be
    // reordering the table: this window waits for its end like its own.
    NodeListRefresh::Attach(this);
    // When a survey is already running, the list starts disabled with the running message, and
    // that survey's WM_REFRESH_DONE refills this window as well.
    if (NodeListRefresh::Running())
        ShowRefreshRunning();
}

int CDailogIPList::DoModal() {
    OnInitDialog();
    // Any result other than IDOK, including Escape, counts as IDCANCEL.
    return exec() == app::IDOK ? app::IDOK : app::IDCANCEL;
}

core::NodeListOutcome CDailogIPList::Run(QWidget* parent, const app::MainWindowHandOver& account,
                                         core::NodeTable& table, Services services) {
    // The dialog lives on the stack; its results are read after exec returns and before it is
    // destroyed.
    CDailogIPList window(parent, table, std::move(services));
    window.SetAccount(account.serviceCode, account.serviceCode2, account.serviceText);
    core::NodeListOutcome outcome;
    outcome.accepted = window.DoModal() == app::IDOK;
    // nodeIndex is set only when the dialog is accepted. refreshRan is reported either way, since
    // a refresh may have reordered the table even if the user cancelled.
    if (outcome.accepted)
        outcome.nodeIndex = window.chosenNodeIndex();
    outcome.refreshRan = window.refreshed();
    return outcome;
}

void CDailogIPList::InsertColumns() {
    const QStringList headers = {QStringLiteral("服务器名"), QStringLiteral("连接速度"),
                                 QStringLiteral("服务状态"), QStringLiteral("延迟")};
    nodeList_->setColumnCount(static_cast<int>(headers.size()));
    nodeList_->setHorizontalHeaderLabels(headers);
    // Widths are fractions of the list's inner width: an inner width of 400 with a factor of 0.25
    // would give 100 pixels.
    const int clientWidth = nodeList_->contentsRect().width();
    for (int column = 0; column < nodeList_->columnCount(); ++column)
        nodeList_->setColumnWidth(column,
                                  static_cast<int>(clientWidth * kColumnWidthFactors[column]));
}

void CDailogIPList::FillRows() {
    // One consistent picture of the table, even while a survey stores results.
    const std::vector<core::NodeEntry> nodes = table_.Nodes();
    // The last-used node takes row 0 only if an entry of the same name is still in the table; that
    // row shows the prefix and the remembered address, and its node index points at the matching
    // entry.
    const core::LastNode last = table_.lastNode();
    int row = 0;
    if (!last.name.empty()) {
        const auto found = std::find_if(nodes.begin(), nodes.end(), [&](const core::NodeEntry& n) {
            return n.name == last.name;
        });
        // A last node that is no longer in the table gets no row, and the ordinary rows then start
        // at row 0.
        if (found != nodes.end()) {
            Record record;
            record.text =
                platform::CutText(std::u16string(kLastNodePrefix) + last.name, Record::kTextMax);
            record.address = platform::CutText(last.address, Record::kAddressMax);
            record.nodeIndex = static_cast<std::int32_t>(found - nodes.begin());
            record.latency = found->latency;
            record.status = StatusOf(found->latency);
            // rowNodes_ is filled in step with the rows, so a row number indexes it directly.
            rowNodes_[0] = record.nodeIndex;
            AddRow(record);
            row = 1;
        }
    }
    // At most kRowCapacity rows in all, the last-node row included. The first entry without a name
    // ends the list, so entries after it are not shown. The last node appears again among these
    // rows under its plain name.
    for (std::size_t index = 0; index < nodes.size() && row < kRowCapacity; ++index) {
        const core::NodeEntry& node = nodes[index];
        if (node.name.empty())
            break;
        Record record;
        record.text = platform::CutText(node.name, Record::kTextMax);
        record.address = platform::CutText(node.address, Record::kAddressMax);
        record.region = kTableRegion;
        record.flag = 1;
        record.nodeIndex = static_cast<std::int32_t>(index);
        record.latency = node.latency;
        record.status = StatusOf(node.latency);
        rowNodes_[static_cast<std::size_t>(row)] = record.nodeIndex;
        AddRow(record);
        ++row;
    }
}

void CDailogIPList::AddRow(const Record& record) {
    // The item owns its copy of the record: deleting the row frees it.
    const int row = nodeList_->rowCount();
    nodeList_->insertRow(row);
    QTableWidgetItem* first = MakeCell(record.text);
    first->setData(kRecordRole, QVariant::fromValue(record));
    nodeList_->setItem(row, kTextColumn, first);
    nodeList_->setItem(
        row, kStatusColumn,
        MakeCell(record.status == Record::kConnectable ? kConnectableWord : kCannotConnectWord));
    // The speed column shows the word core::ClassifyLatency gives for the row's latency.
    nodeList_->setItem(row, kSpeedColumn, MakeCell(core::ClassifyLatency(record.latency).speed));
    QTableWidgetItem* delay = MakeCell(DelayText(record.latency).toStdU16String());
    // Delays are right-aligned so the numbers line up.
    delay->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    nodeList_->setItem(row, kDelayColumn, delay);
}

_MORVEX_SERVER_STRUCT_ CDailogIPList::RowRecord(int row) const {
    const QTableWidgetItem* first = nodeList_->item(row, kTextColumn);
    // A row without a first cell gives a default-constructed record.
    return first != nullptr ? first->data(kRecordRole).value<Record>() : Record{};
}

void CDailogIPList::ChooseSelectedRow() {
    const QModelIndexList selected = nodeList_->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        app::ShowMessage(kNoRowChosen, app::MessageIcon::Warning, kNoRowChosenCaption);
        return;
    }
    // With several rows selected, the topmost row wins, whatever order the selection model lists
    // them in.
    int row = selected.front().row();
    for (const QModelIndex& index : selected)
        row = std::min(row, index.row());
    // The node index comes from rowNodes_, not from the row's record; FillRows sets both together.
    chosenNodeIndex_ = rowNodes_[static_cast<std::size_t>(row)];
    done(app::IDOK);
}

void CDailogIPList::StartRefresh() {
    // One refresh survey at a time, whichever window started it.
    if (refreshing_ || NodeListRefresh::Running())
        return;
    // The list is disabled before the survey starts, and refreshed_ is set at once, so the outcome
    // reports a refresh even if the window closes before it ends.
    ShowRefreshRunning();
    refreshed_ = true;
    // The callback captures this window. When services_ has no survey starter, the callback starts
    // no survey.
    NodeListRefresh::Start([this](std::shared_ptr<app::WindowLink> link) {
        if (services_.startRefreshSurvey)
            services_.startRefreshSurvey(std::move(link), table_);
    });
}

void CDailogIPList::ShowRefreshRunning() {
    // Also reached from OnInitDialog for a survey that another window started.
    refreshing_ = true;
    refreshText_->setEnabled(true);
    refreshText_->setText(ToQt(kRefreshRunning));
    nodeList_->setEnabled(false);
    // The rows' node indexes go stale when the survey re-ranks the table.
    chooseButton_->setEnabled(false);
}

// Clears every row and rebuilds the list from the table, since the survey may have re-ranked it,
// leaving the old order in rowNodes_.
void CDailogIPList::OnRefreshDone() {
    refreshText_->setEnabled(false);
    refreshText_->setText(ToQt(kRefreshDone));
    nodeList_->setEnabled(true);
    nodeList_->setRowCount(0);
    FillRows();
    chooseButton_->setEnabled(true);
    refreshing_ = false;
    // Set even when another window started the survey, because the table changed under this window
    // too.
    refreshed_ = true;
}

std::intptr_t CDailogIPList::OnWindowMessage(unsigned message, std::intptr_t wParam,
                                             std::intptr_t lParam) {
    // WM_REFRESH_DONE is handled here; every other message goes on to the skin dialog.
    if (message == app::WM_REFRESH_DONE) {
        OnRefreshDone();
        return 0;
    }
    return CSkinDialog::OnWindowMessage(message, wParam, lParam);
}

void CDailogIPList::done(int result) {
    // What the caller reads stays as it is now.
    NodeListRefresh::Detach(this);
    CSkinDialog::done(result);
}

} // namespace ui
