/*
 * Asks for a server and port, or for a process path, through a single-line input dialog. It hands
 * the reply back through the reference arguments. The server prompt starts from the current values
 * written as "server:port" and parses the reply with SplitServerText.
 */
#include "ui/StandInPrompts.h"

#include <QInputDialog>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "ui/QtText.h"

namespace farweave {

void SplitServerText(const QString& text, QString& server, int& port) {
    QString trimmed = text.trimmed();
    qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        server = trimmed;
        port = 0;
        return;
    }
    server = trimmed.left(colon).trimmed();
    bool ok = false;
    int value = trimmed.mid(colon + 1).trimmed().toInt(&ok);
    // The port must be 1 to 65535. For example, "host:8080" gives 8080, while "host:", "host:0"
    // and "host:70000" all give 0.
    port = ok && value > 0 && value <= 65535 ? value : 0;
}

bool PromptForServer(QWidget* parent, QString& server, int& port) {
    bool ok = false;
    QString text = QInputDialog::getText(parent, QStringLiteral("Connect to server"),
                                         ToQ(LoadProductString(StringId::ServerAndPortPrompt)),
                                         QLineEdit::Normal,
                                         QStringLiteral("%1:%2").arg(server).arg(port), &ok);
    if (!ok) {
        return false;
    }
    // Server and port are overwritten even when the reply leaves no server and false is returned.
    SplitServerText(text, server, port);
    return !server.isEmpty();
}

bool PromptForProcessPath(QWidget* parent, QString& path) {
    bool ok = false;
    QString text = QInputDialog::getText(parent, QStringLiteral("Start a periodic process"),
                                         ToQ(LoadProductString(StringId::ProcessPathPrompt)),
                                         QLineEdit::Normal, path, &ok);
    if (!ok || text.trimmed().isEmpty()) {
        return false;
    }
    // On cancel or a blank reply, path keeps its old value.
    path = text.trimmed();
    return true;
}

}  // namespace farweave
