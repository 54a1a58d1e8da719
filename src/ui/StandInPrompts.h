#pragma once

#include <QString>

class QWidget;

namespace farweave {

// Plain input dialogs that stand in for the connect and start dialogs until those exist.
// "server:port"; a missing or unreadable port gives 0 (the default port).
bool PromptForServer(QWidget* parent, QString& server, int& port);
bool PromptForProcessPath(QWidget* parent, QString& path);
// Splits "server:port" at the last colon.
void SplitServerText(const QString& text, QString& server, int& port);

}  // namespace farweave
