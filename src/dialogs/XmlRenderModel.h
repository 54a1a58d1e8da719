#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace farweave {

// What the read-only XML view shows: indented lines of highlighted pieces, as the saved
// serialisation holds them (entity references stay references). Built with bounds: at most
// maxLines lines and maxBytes of text, plus one ellipsis and the closing note; when it was cut,
// its last line is a note saying so. Texts are UTF-8.
class XmlRenderModel {
  public:
    enum class Kind {
        Markup,  // < > </ /> = and quotes
        ElementName,
        AttributeName,
        AttributeValue,
        Text,
        EntityReference,
        Comment,
        ProcessingInstruction,
        CData,
        Doctype,
        Note,  // said by the view itself, not part of the document
    };

    struct Span {
        Kind kind = Kind::Text;
        std::string text;
    };

    struct Line {
        int depth = 0;
        std::vector<Span> spans;
    };

    static constexpr char kCutNote[] =
        "Only part of the document is shown: it is too large or too deeply nested for this view.";
    // Put where a piece of text or a subtree was left out.
    static constexpr char kEllipsis[] = "\xE2\x80\xA6";

    std::vector<Line> lines;
    bool cut = false;

    // The lines as plain text, indentWidth blanks per level, each ended by a line feed.
    std::string PlainText(int indentWidth = 2) const;
    std::size_t TextBytes() const;
    // The most TextBytes can exceed the byte bound by: the last ellipsis and the closing note.
    static constexpr std::size_t kNoteBytes = sizeof kEllipsis - 1 + sizeof kCutNote - 1;
};

}  // namespace farweave
