/*
 * Holds the live view's interactive state and turns each key press into a change of it or into a
 * Request for the session. Handle asks TerminalKeys::Decide for the action in the current mode,
 * then acts per mode: list mode goes through InList for tabs, moving, sorting and commands, while
 * filter, prompt, confirm, detail and help modes handle typing, yes or no, and scrolling. Commands
 * that change the broker or drop data go through Ask into confirm mode and come back as a Run
 * request only after a yes. Update refreshes the per-tab list states from the page sources.
 */
#include "console/TerminalState.h"

#include <algorithm>
#include <charconv>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "console/TerminalPageSource.h"
#include "console/TerminalTexts.h"
#include "pages/ClientListPage.h"
#include "session/CommandRules.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

using Action = TerminalKeys::Action;
using Verb = ConsoleCommand::Verb;

using terminal_texts::Formatted;
using terminal_texts::Number;
using terminal_texts::Text;

WideString Wide(const std::string& text) {
    return WideString::FromUtf8(text);
}

// Drops the last character of a UTF-8 text.
void EraseLast(std::string& text) {
    // Continuation bytes (10xxxxxx) are popped until a lead or ASCII byte goes, so one whole
    // character is removed: for C3 A9 it pops A9, then C3, then stops. An empty text stays empty.
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((byte & 0xC0) != 0x80) {
            break;
        }
    }
}

// The keys of the commands the window offers on a page or on all its processes.
struct PageKey {
    std::optional<Tab> tab;  // none: on every page
    char key;
    CommandId command;
    bool ask;  // changes the broker or drops data: asked first
    bool needsConnection;
};

// PageCommand takes the first entry whose letter and tab match; letters are case-sensitive and the
// same letter can mean different commands on different tabs, as 'C' does on Debug and Async.
constexpr PageKey kPageKeys[] = {
    {Tab::Debug, 'c', kCmdClearMessages, true, false},
    {Tab::Debug, 'C', kCmdClearMessagesAndFile, true, false},
    {std::nullopt, 'o', kCmdOutputMessages, false, false},
    {Tab::Periodic, 'S', kCmdStopAllProcesses, true, true},
    {Tab::Periodic, 'E', kCmdEnableAllProcesses, true, true},
    {Tab::Periodic, 'D', kCmdDisableAllProcesses, true, true},
    {Tab::Periodic, 'P', kCmdRefreshProcessList, false, true},
    {Tab::Async, 'P', kCmdRefreshProcessList, false, true},
    {Tab::Async, 'W', kCmdFilterWaiting, false, false},
    {Tab::Async, 'R', kCmdFilterRunning, false, false},
    {Tab::Async, 'C', kCmdFilterCompleted, false, false},
    {Tab::Async, 'F', kCmdFilterFailed, false, false},
};

// Every newline ends a line, so "a\nb" gives two lines, a trailing newline gives an empty last
// line, and an empty text gives one empty line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

TerminalState::TerminalState() {
    // The debug list starts following the newest message, as a tail does.
    List(Tab::Debug).SetFollowing(true);
}

// Null when the context holds no page for the shown tab.
const TerminalPageSource* TerminalState::Shown(const Context& context) const {
    return context.pages[static_cast<std::size_t>(TabIndex(tab_))];
}

// A tab with no page keeps its previous list state.
void TerminalState::Update(const Pages& pages) {
    for (int tab = 0; tab < kTabCount; ++tab) {
        if (pages[static_cast<std::size_t>(tab)] != nullptr) {
            lists_[static_cast<std::size_t>(tab)].Update(*pages[static_cast<std::size_t>(tab)]);
        }
    }
}

// A new detail always opens scrolled to the top.
void TerminalState::ShowDetail(std::string title, std::vector<std::string> lines) {
    detailTitle_ = std::move(title);
    detailLines_ = std::move(lines);
    detailTop_ = 0;
    mode_ = Mode::Detail;
}

// A new question replaces any command still pending.
void TerminalState::Ask(Command command, std::string question) {
    pending_ = std::move(command);
    question_ = std::move(question);
    mode_ = Mode::Confirm;
}

TerminalState::Request TerminalState::Handle(const TerminalKeys::Press& press,
                                             const Context& context) {
    // The decision depends on the mode, so the same key can mean typing in a prompt and a command
    // in the list.
    const TerminalKeys::Decision decision = TerminalKeys::Decide(press, mode_);
    Request request;
    switch (mode_) {
        case Mode::List:
            // The last outcome stays until the next key.
            message_.clear();
            return InList(decision, context);
        // Actions other than these four leave the filter untouched and return at once.
        case Mode::Filter:
            if (decision.action == Action::Type) {
                editText_ += decision.text;
            } else if (decision.action == Action::Erase) {
                EraseLast(editText_);
            } else if (decision.action == Action::Cancel) {
                // Cancel restores the filter text saved at BeginFilter and applies it again.
                editText_ = filterBefore_;
                mode_ = Mode::List;
            } else if (decision.action == Action::Accept) {
                mode_ = Mode::List;
            } else {
                return request;
            }
            // As the window's filter box: the list follows every key stroke.
            List(tab_).SetFilter(editText_);
            if (const TerminalPageSource* source = Shown(context)) {
                List(tab_).Update(*source);
            }
            return request;
        // Accepting an empty path counts as a cancel; a typed path becomes a Start question on the
        // periodic tab, with the text as both key and label.
        case Mode::Prompt:
            if (decision.action == Action::Type) {
                editText_ += decision.text;
            } else if (decision.action == Action::Erase) {
                EraseLast(editText_);
            } else if (decision.action == Action::Cancel) {
                mode_ = Mode::List;
                message_ = Text(StringId::TermCancelled);
            } else if (decision.action == Action::Accept) {
                if (editText_.empty()) {
                    mode_ = Mode::List;
                    message_ = Text(StringId::TermCancelled);
                } else {
                    Ask({Verb::Start, Tab::Periodic, editText_, editText_, std::nullopt},
                        Formatted(StringId::TermConfirmStart, Wide(editText_)));
                }
            }
            return request;
        case Mode::Confirm:
            // A yes with nothing pending and any key other than yes or no leave the question open.
            if (decision.action == Action::Yes && pending_) {
                mode_ = Mode::List;
                request.kind = Request::Kind::Run;
                request.command = *pending_;
                pending_.reset();
            } else if (decision.action == Action::No) {
                mode_ = Mode::List;
                pending_.reset();
                message_ = Text(StringId::TermCancelled);
            }
            return request;
        case Mode::Detail:
            if (decision.action == Action::Close) {
                mode_ = Mode::List;
            } else {
                ScrollDetail(decision.action, context.detailHeight);
            }
            return request;
        case Mode::Help:
            if (decision.action == Action::Close) {
                mode_ = Mode::List;
            } else {
                // The help has no title line: one more line of it shows.
                ScrollDetail(decision.action, context.detailHeight + 1);
            }
            return request;
    }
    // Reached only for a mode value outside the cases above.
    return request;
}

TerminalState::Request TerminalState::InList(const TerminalKeys::Decision& decision,
                                             const Context& context) {
    Request request;
    const TerminalPageSource* source = Shown(context);
    TerminalListState& list = List(tab_);
    // A page step is one row less than the list, keeping one row in view: a 20-row list moves 19,
    // and a list of one row or less still moves 1.
    const int page = std::max(1, context.listHeight - 1);
    // Without a source the move is skipped and following stays as it was.
    auto moved = [&](auto&& move) {
        if (source != nullptr) {
            // Moving through the debug list reads back: it no longer jumps to the newest.
            list.SetFollowing(false);
            move(*source);
        }
    };
    switch (decision.action) {
        case Action::Quit:
            request.kind = Request::Kind::Quit;
            break;
        case Action::ShowTab:
            // An out-of-range tab number is clamped to the first or last tab.
            tab_ = static_cast<Tab>(std::clamp(decision.tab, 0, kTabCount - 1));
            break;
        case Action::NextTab:
            tab_ = static_cast<Tab>((TabIndex(tab_) + 1) % kTabCount);
            break;
        case Action::PreviousTab:
            // Adding kTabCount before the modulo keeps the index from going negative on the first
            // tab.
            tab_ = static_cast<Tab>((TabIndex(tab_) + kTabCount - 1) % kTabCount);
            break;
        case Action::Up:
            moved([&](const TerminalPageSource& s) { list.Move(-1, s); });
            break;
        case Action::Down:
            moved([&](const TerminalPageSource& s) { list.Move(1, s); });
            break;
        case Action::PageUp:
            moved([&](const TerminalPageSource& s) { list.Move(-page, s); });
            break;
        case Action::PageDown:
            moved([&](const TerminalPageSource& s) { list.Move(page, s); });
            break;
        case Action::Home:
            moved([&](const TerminalPageSource& s) { list.Home(s); });
            break;
        case Action::End:
            moved([&](const TerminalPageSource& s) { list.End(s); });
            break;
        case Action::SortLeft:
        case Action::SortRight:
        case Action::SortReverse:
            if (source != nullptr) {
                if (decision.action == Action::SortReverse) {
                    list.ReverseSort();
                } else {
                    list.StepSort(decision.action == Action::SortLeft ? -1 : 1,
                                  source->ColumnCount());
                }
                // The list is rebuilt right after the sort change so the new order shows in the
                // next draw.
                list.Update(*source);
            }
            break;
        case Action::BeginFilter:
            // The filter as it stood is kept for Cancel and preloaded as the text to edit.
            filterBefore_ = list.Filter().Text();
            editText_ = filterBefore_;
            mode_ = Mode::Filter;
            break;
        case Action::Detail:
            // Without a selected row the key does nothing.
            if (std::optional<int> row = list.SelectedRow()) {
                request.kind = Request::Kind::Detail;
                request.row = *row;
            }
            break;
        case Action::Refresh:
            request.kind = Request::Kind::Refresh;
            break;
        case Action::Start:
        case Action::Enable:
        case Action::Disable:
        case Action::Stop:
        case Action::Kill:
            AskAbout(decision.action, context);
            break;
        case Action::PageCommand:
            return PageCommand(decision.text, context);
        case Action::Pause:
            // Pausing applies only to the debug list and switches whether it follows the newest
            // message.
            if (tab_ == Tab::Debug) {
                list.SetFollowing(!list.Following());
                if (source != nullptr) {
                    list.Update(*source);
                }
            }
            break;
        case Action::Help:
            // Help uses the detail lines with an empty title; the three help texts are joined and
            // split into lines.
            detailTitle_.clear();
            detailLines_ =
                SplitLines(Text(StringId::TermHelp) + "\n" + Text(StringId::TermHelpCommands) +
                           "\n" + Text(StringId::TermHelpPageCommands));
            detailTop_ = 0;
            mode_ = Mode::Help;
            break;
        case Action::Reconnect:
            // Reconnect and the last-data view only act while disconnected.
            if (!context.connected) {
                request.kind = Request::Kind::Reconnect;
            }
            break;
        case Action::LastData:
            if (!context.connected) {
                lastDataShown_ = !lastDataShown_;
            }
            break;
        default:
            break;
    }
    return request;
}

void TerminalState::AskAbout(Action action, const Context& context) {
    const TerminalPageSource* source = Shown(context);
    const TerminalListState& list = List(tab_);
    const std::optional<int> row = list.SelectedRow();
    CommandRules::Context rules;
    rules.tab = tab_;
    rules.rowSelected = row.has_value();
    const std::string key = row && source != nullptr ? source->Key(*row) : std::string();
    // Disconnect is allowed only on the clients tab for a row whose key is not this session's
    // client id written in decimal.
    rules.canDisconnect =
        tab_ == Tab::Clients && !key.empty() && key != std::to_string(context.ownClientId);

    CommandId command = kCmdStopProcess;
    switch (action) {
        case Action::Start:
            command = kCmdStartProcess;
            break;
        case Action::Enable:
            command = kCmdEnableProcess;
            break;
        case Action::Disable:
            command = kCmdDisableProcess;
            break;
        case Action::Kill:
            // Kill disconnects on the clients tab and stops on the async tab; elsewhere it is not
            // available.
            command = tab_ == Tab::Clients ? kCmdDisconnect : kCmdStopProcess;
            if (tab_ != Tab::Clients && tab_ != Tab::Async) {
                message_ = Text(StringId::TermNotAvailable);
                return;
            }
            break;
        default:
            break;
    }
    if (!context.connected || !CommandRules::Query(command, rules).enabled) {
        // When the row is this session's own client, the message says so, even if being
        // disconnected also played a part.
        const bool own = command == kCmdDisconnect && row && !key.empty() && !rules.canDisconnect;
        message_ = Text(own ? StringId::TermOwnSession : StringId::TermNotAvailable);
        return;
    }
    // Start needs no row: it opens the prompt for a typed path.
    if (command == kCmdStartProcess) {
        editText_.clear();
        mode_ = Mode::Prompt;
        return;
    }
    switch (command) {
        case kCmdDisconnect: {
            const std::string user = source->Text(*row, ClientListPage::kUserColumn);
            Ask({Verb::Disconnect, tab_, key, key, std::nullopt},
                Formatted(StringId::TermConfirmDisconnect, static_cast<unsigned>(Number(key)),
                          Wide(user)));
            return;
        }
        case kCmdEnableProcess:
            Ask({Verb::Enable, tab_, key, key, std::nullopt},
                Formatted(StringId::TermConfirmEnable, Wide(key)));
            return;
        case kCmdDisableProcess:
            Ask({Verb::Disable, tab_, key, key, std::nullopt},
                Formatted(StringId::TermConfirmDisable, Wide(key)));
            return;
        default:
            break;
    }
    // What remains is a stop: async rows stop by numeric id, others by path.
    if (tab_ == Tab::Async) {
        Ask({Verb::StopAsync, tab_, key, key, std::nullopt},
            Formatted(StringId::TermConfirmStopAsync, static_cast<int>(Number(key))));
    } else {
        Ask({Verb::Stop, tab_, key, key, std::nullopt},
            Formatted(StringId::TermConfirmStop, Wide(key)));
    }
}

// The key is the decision's text, matched against each entry's single letter; entries with no tab
// match on every tab.
TerminalState::Request TerminalState::PageCommand(const std::string& key, const Context& context) {
    Request request;
    const PageKey* found = nullptr;
    for (const PageKey& entry : kPageKeys) {
        if (std::string(1, entry.key) == key && (!entry.tab || *entry.tab == tab_)) {
            found = &entry;
            break;
        }
    }
    CommandRules::Context rules;
    rules.tab = tab_;
    rules.outputToFile = context.outputToFile;
    rules.displayMessages = context.displayMessages;
    // An unknown key, a command needing a connection while disconnected, or one the rules disable
    // all give the same not-available message.
    if (found == nullptr || (found->needsConnection && !context.connected) ||
        !CommandRules::Query(found->command, rules).enabled) {
        message_ = Text(StringId::TermNotAvailable);
        return request;
    }
    // RunCommand goes by the page field when it is set, so the verb here does not choose the
    // action.
    Command command{Verb::StopAll, tab_, {}, {}, found->command};
    if (!found->ask) {
        request.kind = Request::Kind::Run;
        request.command = std::move(command);
        return request;
    }
    // The whole page counts, with the rows the filter hides: the question says how many.
    const TerminalPageSource* source = Shown(context);
    const int rows = source != nullptr ? source->RowCount() : 0;
    // Rows hidden by the filter are the source's count minus the shown rows: 120 rows with 45
    // shown gives 75, mentioned only while a filter is active.
    const int hidden = rows - static_cast<int>(List(tab_).Shown().size());
    const std::string hiddenText = List(tab_).Filter().Active() && hidden > 0
                                       ? Formatted(StringId::TermHiddenByFilter, hidden)
                                       : std::string();
    // Stopping all is the default question; clearing with the file has its own text naming the
    // output file.
    unsigned question = StringId::TermConfirmStopAll;
    switch (found->command) {
        case kCmdClearMessages:
            question = StringId::TermConfirmClear;
            break;
        case kCmdClearMessagesAndFile:
            Ask(std::move(command), Formatted(StringId::TermConfirmClearAndFile, rows,
                                              Wide(hiddenText), Wide(context.outputFile)));
            return request;
        case kCmdEnableAllProcesses:
            question = StringId::TermConfirmEnableAll;
            break;
        case kCmdDisableAllProcesses:
            question = StringId::TermConfirmDisableAll;
            break;
        default:
            break;
    }
    Ask(std::move(command), Formatted(question, rows, Wide(hiddenText)));
    return request;
}

void TerminalState::ScrollDetail(Action action, int height) {
    const int count = static_cast<int>(detailLines_.size());
    // The last top line keeps a full page in view: 50 lines at height 20 gives 30, and a height
    // below 1 counts as 1.
    const int last = std::max(0, count - std::max(1, height));
    switch (action) {
        case Action::Up:
            --detailTop_;
            break;
        case Action::Down:
            ++detailTop_;
            break;
        case Action::PageUp:
            detailTop_ -= std::max(1, height - 1);
            break;
        case Action::PageDown:
            // A page step keeps one line of overlap: from 25 with height 20 it goes to 44, which
            // the clamp brings back to 30.
            detailTop_ += std::max(1, height - 1);
            break;
        case Action::Home:
            detailTop_ = 0;
            break;
        case Action::End:
            detailTop_ = last;
            break;
        default:
            break;
    }
    // Every action ends with the clamp, so stepping above the top or past the end stays in range.
    detailTop_ = std::clamp(detailTop_, 0, last);
}

}  // namespace farweave
