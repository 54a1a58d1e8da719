#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs/XmlRenderModel.h"
#include "values/WideString.h"

namespace farweave {

// The rendering step of the asynchronous process dialog: parses a return value from the broker
// as an XML document, checks it, serialises it and builds the bounded view of it. The text is
// untrusted: nothing outside it is ever loaded (no external DTD, entity or parameter entity, no
// network), entities are never expanded, and the view is cut at stated bounds.
class XmlRenderer {
  public:
    struct Limits {
        int maxDepth = 64;                 // element nesting shown
        std::size_t maxLines = 10000;      // lines shown
        std::size_t maxBytes = 1 << 20;    // text of all lines together
        std::size_t maxPieceBytes = 8192;  // one text, value, comment or declaration line
    };

    struct Result {
        // The parser's own serialisation: what goes into the temporary file.
        std::string serialisation;
        XmlRenderModel model;
    };

    // A longer return value is not parsed at all.
    static constexpr std::size_t kMaxInputBytes = 16u << 20;

    // The libxml2 parser options used: no network, errors kept quiet, the declared encoding
    // ignored (the text is already decoded). Never entity substitution, DTD loading, parser
    // validation, XInclude or the lifting of the parser's own size limits.
    static int ParseOptions();

    // Blanks, CR, LF and tabs removed from both ends.
    static WideString TrimForParsing(const WideString& returnValue);

    // None when the text is not a well-formed document, breaks the DTD of its own internal
    // subset, or cannot be serialised. A document without internal declarations is checked for
    // well-formedness only.
    static std::optional<Result> Render(const WideString& returnValue, const Limits& limits);
    static std::optional<Result> Render(const WideString& returnValue) {
        return Render(returnValue, Limits());
    }
    // The same on UTF-8 text that has already been trimmed.
    static std::optional<Result> RenderUtf8(std::string_view utf8, const Limits& limits);
};

}  // namespace farweave
