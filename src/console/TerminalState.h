#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/ConsoleOptions.h"
#include "console/TerminalKeys.h"
#include "console/TerminalListState.h"
#include "session/CommandIds.h"
#include "session/Tab.h"

namespace farweave {

class TerminalPageSource;

// What the terminal view shows and what a key does to it: the page shown, each page's place,
// the text being typed, the question awaiting y or n, the detail or help shown, and the last
// outcome. No terminal and no engine: the program carries out the requests it returns.
class TerminalState {
  public:
    using Mode = TerminalKeys::Mode;
    using Pages = std::array<const TerminalPageSource*, kTabCount>;

    // What the program has to go by when a key is handled.
    struct Context {
        Pages pages{};
        bool connected = false;
        std::int32_t ownClientId = 0;
        int listHeight = 10;    // rows of the list on the screen
        int detailHeight = 10;  // lines of the detail or help text on the screen
        // What the window's rules for the page commands look at.
        bool outputToFile = false;
        std::string outputFile;
        bool displayMessages = true;
    };

    // A command on the broker, confirmed; it names its target by key.
    struct Command {
        ConsoleCommand::Verb verb = ConsoleCommand::Verb::Disconnect;
        Tab tab = Tab::Clients;
        std::string key;    // client id, full path or process ID
        std::string label;  // the target as the question named it
        // A command on the page or on all its processes (the verb then does not count).
        std::optional<CommandId> page;
    };

    struct Request {
        enum class Kind { None, Quit, Refresh, Reconnect, Run, Detail };
        Kind kind = Kind::None;
        Command command;  // Run
        int row = -1;     // Detail: the page row
    };

    TerminalState();

    Request Handle(const TerminalKeys::Press& press, const Context& context);
    // Every page's rows and places again, after the pages changed.
    void Update(const Pages& pages);

    Mode CurrentMode() const { return mode_; }
    Tab ShownTab() const { return tab_; }
    void ShowTab(Tab tab) { tab_ = tab; }
    TerminalListState& List(Tab tab) { return lists_[static_cast<std::size_t>(TabIndex(tab))]; }
    const TerminalListState& List(Tab tab) const {
        return lists_[static_cast<std::size_t>(TabIndex(tab))];
    }

    // The text being typed (filter or path) and the question asked.
    const std::string& EditText() const { return editText_; }
    const std::string& Question() const { return question_; }
    const std::optional<Command>& Pending() const { return pending_; }

    // The detail shown, opened by the program on a Detail request.
    void ShowDetail(std::string title, std::vector<std::string> lines);
    const std::string& DetailTitle() const { return detailTitle_; }
    const std::vector<std::string>& DetailLines() const { return detailLines_; }
    int DetailTop() const { return detailTop_; }

    // The outcome of the last command, or why a key did nothing.
    void SetMessage(std::string text) { message_ = std::move(text); }
    const std::string& Message() const { return message_; }

    // No connection: the lists of the last refresh shown instead of the no-connection text.
    bool LastDataShown() const { return lastDataShown_; }
    void SetLastDataShown(bool shown) { lastDataShown_ = shown; }

  private:
    Request InList(const TerminalKeys::Decision& decision, const Context& context);
    void Ask(Command command, std::string question);
    // The command on the selected row of the page shown, when the page has it.
    void AskAbout(TerminalKeys::Action action, const Context& context);
    // The command of a page's key: asked first when it changes the broker or drops data.
    Request PageCommand(const std::string& key, const Context& context);
    void ScrollDetail(TerminalKeys::Action action, int height);
    const TerminalPageSource* Shown(const Context& context) const;

    Mode mode_ = Mode::List;
    Tab tab_ = Tab::Clients;
    std::array<TerminalListState, kTabCount> lists_;
    std::string editText_;
    std::string filterBefore_;
    std::string question_;
    std::optional<Command> pending_;
    std::string detailTitle_;
    std::vector<std::string> detailLines_;
    int detailTop_ = 0;
    std::string message_;
    bool lastDataShown_ = false;
};

}  // namespace farweave
