/*
 * PlainText puts depth × indentWidth blanks before each line's joined span texts and ends the line
 * with a line feed, so depth 3 at width 2 gives six blanks. TextBytes adds up only the span texts,
 * leaving out indentation and line feeds.
 */
#include "dialogs/XmlRenderModel.h"

namespace farweave {

std::string XmlRenderModel::PlainText(int indentWidth) const {
    std::string text;
    for (const Line& line : lines) {
        text.append(static_cast<std::size_t>(line.depth * indentWidth), ' ');
        for (const Span& span : line.spans) {
            text += span.text;
        }
        text.push_back('\n');
    }
    return text;
}

std::size_t XmlRenderModel::TextBytes() const {
    std::size_t bytes = 0;
    for (const Line& line : lines) {
        for (const Span& span : line.spans) {
            bytes += span.text.size();
        }
    }
    return bytes;
}

}  // namespace farweave
