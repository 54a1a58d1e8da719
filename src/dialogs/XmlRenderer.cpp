/*
 * Parses trimmed UTF-8 with libxml2 while an ExternalEntityGuard is alive. It rejects the text
 * unless it is well-formed and, when it carries internal declarations, valid against them. It then
 * serialises the document and walks its node tree into an XmlRenderModel. RenderUtf8 owns the
 * parser context, the document and the dump through unique_ptr deleters, so every early return
 * frees them. ModelBuilder keeps the limits, the model and a running byte count: every line goes
 * through NewLine and every piece through Add, which together apply maxLines, maxBytes and
 * maxPieceBytes and set model.cut. The cut note is appended after the walk.
 */
#include "dialogs/XmlRenderer.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>

#include <limits>
#include <memory>

#include "dialogs/ExternalEntityGuard.h"

namespace farweave {

namespace {

using Kind = XmlRenderModel::Kind;

// Elements whose content is this short and free of line breaks show on one line.
constexpr std::size_t kInlineBytes = 160;

// Deleters for unique_ptr, each calling the matching libxml2 free function so every exit path
// releases what it owns.
struct ParserContextFree {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
struct DocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
struct ValidContextFree {
    void operator()(xmlValidCtxt* context) const { xmlFreeValidCtxt(context); }
};
struct XmlCharFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
struct BufferFree {
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

// Error and warning callback for the validation context; it drops every message, so a failed check
// shows only in the return value.
void Silent(void* /*context*/, const char* /*message*/, ...) {}

// A null pointer becomes an empty view, so unset fields such as a missing prefix or PI content can
// be appended directly.
std::string_view View(const xmlChar* text) {
    return text != nullptr ? std::string_view(reinterpret_cast<const char*>(text))
                           : std::string_view();
}

// Only the four XML whitespace characters count; a no-break space or any other Unicode blank is
// kept.
bool IsXmlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsXmlBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsXmlBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Cuts at most maxBytes of UTF-8 without splitting a character.
std::string_view CutAt(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t end = maxBytes;
    // Steps back over continuation bytes (10xxxxxx) so the cut lands before a lead byte. For
    // example, "aé" is 61 C3 A9; with maxBytes 2, text[2] is A9, so end steps back to 1 and "a" is
    // returned.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// The escapes the serialisation writes, so the view shows what the file holds.
std::string EscapeText(std::string_view text) {
    // Only &, <, > and CR are rewritten; a literal CR would be turned into a line feed by XML
    // line-end handling, so it is written as a character reference.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// Quote, LF and tab become references because attribute-value normalisation would turn a literal
// LF or tab into a space.
std::string EscapeAttribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '"':
                out += "&quot;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\t':
                out += "&#9;";
                break;
            case '&':
            case '<':
            case '>':
            case '\r':
                // The text escapes are reused one character at a time, so '<' gives "&lt;" here as
                // it does in text.
                out += EscapeText(std::string_view(&c, 1));
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// Gives prefix:name when the namespace has a prefix, and the bare name for no namespace or a
// default one. For example, prefix "x" with name "a" gives "x:a".
std::string QualifiedName(const xmlNs* ns, const xmlChar* name) {
    std::string qualified;
    if (ns != nullptr && ns->prefix != nullptr) {
        qualified = View(ns->prefix);
        qualified.push_back(':');
    }
    qualified += View(name);
    return qualified;
}

// A DOCTYPE whose subset holds no declarations counts as none, so such a document is checked for
// well-formedness only.
bool DeclaresInternalSubset(const xmlDoc* document) {
    return document->intSubset != nullptr && document->intSubset->children != nullptr;
}

// Against the document's own internal subset only: xmlValidateDtd never loads the external
// subset that xmlValidateDocument would fetch for a DOCTYPE naming one.
bool ValidAgainstInternalSubset(xmlDoc* document) {
    // A context that cannot be allocated makes the check fail, so the document is rejected rather
    // than passed unchecked.
    std::unique_ptr<xmlValidCtxt, ValidContextFree> context(xmlNewValidCtxt());
    if (!context) {
        return false;
    }
    context->error = Silent;
    context->warning = Silent;
    // xmlValidateDtd stands the subset in as the external one, which skips the check of the
    // root element's name against the DOCTYPE; that check is made first.
    return xmlValidateRoot(context.get(), document) == 1 &&
           xmlValidateDtd(context.get(), document, document->intSubset) == 1;
}

// Fills one model from one parsed document. limits_ and model_ are references, so both must
// outlive Build, and bytes_ counts all span text added, notes included.
class ModelBuilder {
  public:
    ModelBuilder(const XmlRenderer::Limits& limits, XmlRenderModel& model)
        : limits_(limits), model_(model) {}

    // The XML declaration is not a node in libxml2's tree, so it is copied from the
    // serialisation's head up to and including "?>". The cut note is pushed directly after the
    // walk, bypassing NewLine and Add, so the bounds never refuse it.
    void Build(xmlDoc* document, std::string_view serialisation) {
        if (serialisation.starts_with("<?xml")) {
            std::size_t end = serialisation.find("?>");
            if (end != std::string_view::npos) {
                if (XmlRenderModel::Line* line = NewLine(0)) {
                    Add(*line, Kind::ProcessingInstruction, serialisation.substr(0, end + 2));
                }
            }
        }
        Children(document->children, 0);
        if (model_.cut) {
            XmlRenderModel::Line note;
            note.spans.push_back({Kind::Note, XmlRenderModel::kCutNote});
            model_.lines.push_back(std::move(note));
        }
    }

  private:
    // Checked before each new line and each sibling; the first time either bound is met it marks
    // the model cut. With maxLines 3, the fourth NewLine call returns null.
    bool Full() {
        if (model_.lines.size() >= limits_.maxLines || bytes_ >= limits_.maxBytes) {
            model_.cut = true;
            return true;
        }
        return false;
    }

    XmlRenderModel::Line* NewLine(int depth) {
        if (Full()) {
            return nullptr;
        }
        // The returned pointer points into lines and stays valid only until the next push_back, so
        // callers finish one line before opening another.
        model_.lines.push_back(XmlRenderModel::Line{depth, {}});
        return &model_.lines.back();
    }

    // Once the byte bound is reached nothing more is added, so a line with many pieces (an
    // element with thousands of attributes) cannot grow past it either.
    void Add(XmlRenderModel::Line& line, Kind kind, std::string_view text) {
        if (bytes_ >= limits_.maxBytes) {
            model_.cut = true;
            return;
        }
        // A piece gets at most the bytes left overall and at most maxPieceBytes. With 100 bytes
        // left, a 300-byte value keeps at most its first 100 bytes, ending on a character
        // boundary, and then gains an ellipsis.
        std::size_t bound = std::min(limits_.maxBytes - bytes_, limits_.maxPieceBytes);
        std::string_view piece = CutAt(text, bound);
        if (!piece.empty()) {
            line.spans.push_back({kind, std::string(piece)});
            bytes_ += piece.size();
        }
        // Any shortening, including a piece cut to nothing, is marked with an ellipsis note.
        if (piece.size() < text.size()) {
            AddNote(line, XmlRenderModel::kEllipsis);
        }
    }

    // Notes are added without checking the bounds but do count in bytes_, so later pieces see less
    // room.
    void AddNote(XmlRenderModel::Line& line, std::string_view text) {
        model_.cut = true;
        line.spans.push_back({Kind::Note, std::string(text)});
        bytes_ += text.size();
    }

    // Raw text is cut before escaping, so escaping never works on more than the view shows.
    std::string_view Bounded(std::string_view raw) const { return CutAt(raw, limits_.maxBytes); }

    // The loop stops at the first sibling reached once the model is full, so the rest of a long
    // sibling list is never visited.
    void Children(xmlNode* first, int depth) {
        for (xmlNode* node = first; node != nullptr && !Full(); node = node->next) {
            Node(node, depth);
        }
    }

    // Any node type not listed here adds nothing to the view.
    void Node(xmlNode* node, int depth) {
        switch (node->type) {
            case XML_ELEMENT_NODE:
                Element(node, depth);
                break;
            case XML_TEXT_NODE:
                TextLines(depth, View(node->content));
                break;
            case XML_CDATA_SECTION_NODE:
                Block(depth, Kind::CData, "<![CDATA[", View(node->content), "]]>");
                break;
            case XML_COMMENT_NODE:
                Block(depth, Kind::Comment, "<!--", View(node->content), "-->");
                break;
            case XML_PI_NODE: {
                // A PI without content shows as "<?name?>"; with content a blank separates name
                // and body, as in "<?go now?>".
                std::string open = "<?" + std::string(View(node->name));
                if (node->content != nullptr) {
                    open.push_back(' ');
                }
                Block(depth, Kind::ProcessingInstruction, open, View(node->content), "?>");
                break;
            }
            case XML_ENTITY_REF_NODE:
                if (XmlRenderModel::Line* line = NewLine(depth)) {
                    EntityReference(*line, node);
                }
                break;
            case XML_DTD_NODE:
                Doctype(node, depth);
                break;
            default:
                break;
        }
    }

    // References are never expanded, so a reference node named copy shows as "&copy;".
    void EntityReference(XmlRenderModel::Line& line, const xmlNode* node) {
        Add(line, Kind::EntityReference, "&" + std::string(View(node->name)) + ";");
    }

    // Counts text bytes plus 2 per reference for its & and ;. It gives up at the first line break,
    // the first child that is neither text nor a reference, or a total over kInlineBytes. For
    // example, "a", &x; and "b" total 1+3+1 = 5, so they show inline.
    static bool ShowsInline(const xmlNode* element) {
        std::size_t bytes = 0;
        for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
            if (child->type == XML_ENTITY_REF_NODE) {
                bytes += View(child->name).size() + 2;
            } else if (child->type == XML_TEXT_NODE) {
                std::string_view text = View(child->content);
                if (text.find('\n') != std::string_view::npos) {
                    return false;
                }
                bytes += text.size();
            } else {
                return false;
            }
            if (bytes > kInlineBytes) {
                return false;
            }
        }
        return true;
    }

    void Element(xmlNode* element, int depth) {
        XmlRenderModel::Line* line = NewLine(depth);
        if (line == nullptr) {
            return;
        }
        std::string name = QualifiedName(element->ns, element->name);
        StartTag(*line, element, name);
        // An element without any child node is shown self-closed, as <a/>.
        if (element->children == nullptr) {
            Add(*line, Kind::Markup, "/>");
            return;
        }
        Add(*line, Kind::Markup, ">");
        if (ShowsInline(element)) {
            for (xmlNode* child = element->children; child != nullptr; child = child->next) {
                if (child->type == XML_ENTITY_REF_NODE) {
                    EntityReference(*line, child);
                } else {
                    // Every inline child is text or a reference, as ShowsInline checked, so only
                    // text content is read here.
                    Add(*line, Kind::Text, EscapeText(Bounded(View(child->content))));
                }
            }
            EndTag(*line, name);
            return;
        }
        // Past maxDepth the subtree becomes one ellipsis line one level deeper. With maxDepth 64,
        // an element at depth 64 still shows its tags but none of its children.
        if (depth + 1 > limits_.maxDepth) {
            model_.cut = true;
            if (XmlRenderModel::Line* note = NewLine(depth + 1)) {
                AddNote(*note, XmlRenderModel::kEllipsis);
            }
        } else {
            Children(element->children, depth + 1);
        }
        // The end tag can be refused when the bounds ran out inside the children; the closing cut
        // note then accounts for the missing lines.
        if (XmlRenderModel::Line* end = NewLine(depth)) {
            EndTag(*end, name);
        }
    }

    // Namespace declarations come first in nsDef order, then attributes in list order. Each
    // attribute value is built from its child nodes, so entity references inside it stay
    // references.
    void StartTag(XmlRenderModel::Line& line, const xmlNode* element, const std::string& name) {
        Add(line, Kind::Markup, "<");
        Add(line, Kind::ElementName, name);
        for (const xmlNs* ns = element->nsDef; ns != nullptr; ns = ns->next) {
            // A default namespace has no prefix and shows as plain xmlns.
            std::string attribute = " xmlns";
            if (ns->prefix != nullptr) {
                attribute.push_back(':');
                attribute += View(ns->prefix);
            }
            Add(line, Kind::AttributeName, attribute);
            Add(line, Kind::Markup, "=\"");
            Add(line, Kind::AttributeValue, EscapeAttribute(Bounded(View(ns->href))));
            Add(line, Kind::Markup, "\"");
        }
        for (const xmlAttr* attribute = element->properties; attribute != nullptr;
             attribute = attribute->next) {
            Add(line, Kind::AttributeName, " " + QualifiedName(attribute->ns, attribute->name));
            Add(line, Kind::Markup, "=\"");
            for (const xmlNode* part = attribute->children; part != nullptr; part = part->next) {
                if (part->type == XML_ENTITY_REF_NODE) {
                    EntityReference(line, part);
                } else {
                    Add(line, Kind::AttributeValue, EscapeAttribute(Bounded(View(part->content))));
                }
            }
            Add(line, Kind::Markup, "\"");
        }
    }

    void EndTag(XmlRenderModel::Line& line, const std::string& name) {
        Add(line, Kind::Markup, "</");
        Add(line, Kind::ElementName, name);
        Add(line, Kind::Markup, ">");
    }

    // Text between elements: one line per line of text, blank lines and the blanks around
    // each left out, since the indentation takes their place.
    void TextLines(int depth, std::string_view text) {
        // Bounding before splitting keeps the loop to at most maxBytes of input. For example, "\n
        // a\n\n  b  \n" becomes the lines "a" and "b" at the same depth.
        text = Bounded(Trimmed(text));
        while (!text.empty() && !Full()) {
            std::size_t end = text.find('\n');
            std::string_view part = Trimmed(text.substr(0, end));
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            if (part.empty()) {
                continue;
            }
            if (XmlRenderModel::Line* line = NewLine(depth)) {
                Add(*line, Kind::Text, EscapeText(part));
            }
        }
    }

    // Splits the body at LF, dropping a CR before each, and puts open on the first line and close
    // on the last. A comment body " x\n y " gives "<!-- x" and " y -->". An empty body still gives
    // one line holding open and close together.
    void Block(int depth, Kind kind, std::string_view open, std::string_view body,
               std::string_view close) {
        body = Bounded(body);
        bool first = true;
        for (;;) {
            std::size_t end = body.find('\n');
            std::string_view part = body.substr(0, end);
            if (part.ends_with('\r')) {
                part.remove_suffix(1);
            }
            bool last = end == std::string_view::npos;
            XmlRenderModel::Line* line = NewLine(depth);
            if (line == nullptr) {
                return;
            }
            std::string text;
            if (first) {
                text += open;
            }
            text += part;
            if (last) {
                text += close;
            }
            Add(*line, kind, text);
            if (last) {
                return;
            }
            body = body.substr(end + 1);
            first = false;
        }
    }

    // The DTD is shown as libxml2 dumps it, with each line of the dump a view line; a failed dump
    // adds nothing.
    void Doctype(xmlNode* dtd, int depth) {
        std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
        if (!buffer || xmlNodeDump(buffer.get(), dtd->doc, dtd, 0, 0) < 0) {
            return;
        }
        std::string_view text(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                              static_cast<std::size_t>(xmlBufferLength(buffer.get())));
        Block(depth, Kind::Doctype, "", text, "");
    }

    const XmlRenderer::Limits& limits_;
    XmlRenderModel& model_;
    std::size_t bytes_ = 0;
};

}  // namespace

int XmlRenderer::ParseOptions() {
    // IGNORE_ENC makes the parser take the "UTF-8" passed with the buffer over any encoding the
    // declaration names.
    return XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
}

WideString XmlRenderer::TrimForParsing(const WideString& returnValue) {
    // The copy is trimmed in place and returned; the caller's value is left as it is.
    WideString text = returnValue;
    text.TrimChars(WideString(u" \r\n\t"));
    return text;
}

std::optional<XmlRenderer::Result> XmlRenderer::Render(const WideString& returnValue,
                                                       const Limits& limits) {
    // Trimming comes before the conversion, so RenderUtf8's byte bound applies to the trimmed
    // text.
    WideString trimmed = TrimForParsing(returnValue);
    return RenderUtf8(trimmed.ToNarrow(), limits);
}

std::optional<XmlRenderer::Result> XmlRenderer::RenderUtf8(std::string_view utf8,
                                                           const Limits& limits) {
    // Empty input and anything over kMaxInputBytes (16 MiB) are refused before parsing; the bound
    // also keeps the size within the int that xmlCtxtReadMemory takes.
    if (utf8.empty() || utf8.size() > kMaxInputBytes) {
        return std::nullopt;
    }
    // The guard lives until the function returns, so it spans the parse, the validation and the
    // dump.
    ExternalEntityGuard guard;
    std::unique_ptr<xmlParserCtxt, ParserContextFree> context(xmlNewParserCtxt());
    if (!context) {
        return std::nullopt;
    }
    std::unique_ptr<xmlDoc, DocumentFree> document(
        xmlCtxtReadMemory(context.get(), utf8.data(), static_cast<int>(utf8.size()), nullptr,
                          "UTF-8", ParseOptions()));
    // A returned document is not enough on its own: the context's wellFormed flag must also be
    // set.
    if (!document || context->wellFormed == 0) {
        return std::nullopt;
    }
    if (DeclaresInternalSubset(document.get()) && !ValidAgainstInternalSubset(document.get())) {
        return std::nullopt;
    }
    xmlChar* bytes = nullptr;
    int size = 0;
    // The dump is the text later written out. A null buffer or a negative size means it failed,
    // and nothing is returned.
    xmlDocDumpMemory(document.get(), &bytes, &size);
    std::unique_ptr<xmlChar, XmlCharFree> owned(bytes);
    if (!owned || size < 0) {
        return std::nullopt;
    }
    Result result;
    result.serialisation.assign(reinterpret_cast<const char*>(owned.get()),
                                static_cast<std::size_t>(size));
    // The builder reads the serialisation only for its XML declaration; everything else comes from
    // the tree.
    ModelBuilder(limits, result.model).Build(document.get(), result.serialisation);
    return result;
}

}  // namespace farweave
