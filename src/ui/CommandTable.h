#pragma once

#include <vector>

#include "session/CommandIds.h"

namespace farweave {

// One command: its menu text (with its "&" access key; null for a toolbar-only command), the
// shortcut shown beside it and bound as an accelerator, and its toolbar image.
struct CommandInfo {
    int id;
    const char* menuText;
    const char* shortcut;  // "" for none
    const char* icon;      // resource name under ":/icons/", null for none
    bool checkable;
};

// A menu entry: a command, a separator (id 0, no text) or a submenu (text and items).
struct MenuNode {
    const char* text;
    int id;
    std::vector<MenuNode> items;
};

const std::vector<CommandInfo>& Commands();
const CommandInfo* FindCommand(int id);
// The command's name among the window's objects, as tests and tools find it; "" if unknown.
const char* CommandName(int id);
// The menu bar's menus in order.
const std::vector<MenuNode>& MenuBar();
// The toolbar's buttons in order; 0 stands for a separator.
const std::vector<int>& ToolbarLayout();

}  // namespace farweave
