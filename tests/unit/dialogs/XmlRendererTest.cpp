/*
 * Tests XmlRenderer, which parses text as XML with libxml2 and returns a serialisation and a
 * line-by-line highlighted model. The cases cover what counts as a document, how it is re-indented
 * and coloured, and how declared encodings and internal DTD subsets are treated. They also cover
 * the Limits that cut large, deep or long output with a note. The last group checks that resources
 * a document names are not opened or loaded. It uses an inotify watch on a file, a FIFO that would
 * block a reader, and a recording loader installed before rendering.
 */
#include "dialogs/XmlRenderer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "dialogs/ExternalEntityGuard.h"

namespace farweave {
namespace {

using Kind = XmlRenderModel::Kind;
using testing::ScratchDirectory;

// Goes through WideString, as text from a message would; RenderUtf8 below takes raw UTF-8 and lets
// a test pass its own Limits.
std::optional<XmlRenderer::Result> Render(const std::u16string& text) {
    return XmlRenderer::Render(WideString(text));
}

std::optional<XmlRenderer::Result> RenderUtf8(const std::string& text,
                                              XmlRenderer::Limits limits = {}) {
    return XmlRenderer::RenderUtf8(text, limits);
}

// True when some span on some line has exactly this kind and this text, wherever it sits.
bool HasSpan(const XmlRenderModel& model, Kind kind, const std::string& text) {
    for (const auto& line : model.lines) {
        for (const auto& span : line.spans) {
            if (span.kind == kind && span.text == text) {
                return true;
            }
        }
    }
    return false;
}

TEST(XmlRendererTest, ParseOptionsKeepEverythingOutsideTheTextOut) {
    // NONET must be set. None of these may be set: entity substitution, DTD loading or validation,
    // DTD default attributes, XInclude, lifting libxml2's size limits, or recovering from broken
    // input.
    int options = XmlRenderer::ParseOptions();
    EXPECT_NE(options & XML_PARSE_NONET, 0);
    for (int forbidden : {XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDVALID, XML_PARSE_DTDATTR,
                          XML_PARSE_XINCLUDE, XML_PARSE_HUGE, XML_PARSE_RECOVER}) {
        EXPECT_EQ(options & forbidden, 0) << forbidden;
    }
}

TEST(XmlRendererTest, LeadingAndTrailingBlanksAndLineBreaksAreTrimmedBeforeParsing) {
    // Blank and CRLF padding around the document is removed, the output declaration gains encoding
    // UTF-8, and lines end with LF.
    auto result = Render(u"\r\n \t <?xml version=\"1.0\"?>\r\n<result>0</result>\n\t ");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->model.PlainText(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result>0</result>\n");
}

TEST(XmlRendererTest, TextThatIsNoDocumentDoesNotRender) {
    // A bare number, empty or blank text, an unclosed tag, a mismatched tag, two roots and text
    // before the root each fail to render.
    for (const char16_t* text :
         {u"42", u"", u"  \r\n", u"<a>", u"<a></b>", u"<a/><b/>", u"a<b/>"}) {
        EXPECT_FALSE(Render(text)) << WideString(text).ToNarrow();
    }
}

TEST(XmlRendererTest, ShowsIndentedHighlightedLinesAsTheSerialisationHoldsThem) {
    // One document with attributes, a namespace, an entity in text, a comment, an empty element,
    // whitespace between children, CDATA and a processing instruction.
    auto result = Render(
        u"<result code=\"0\" xmlns:x=\"urn:x\"><name>job &amp; co</name><!-- note -->"
        u"<x:empty/>\n  <list>\n    <item>1</item>\n  </list><![CDATA[a<b]]><?pi data?></result>");
    ASSERT_TRUE(result);
    // In the shown text the namespace declaration comes before the other attribute. Each child is
    // on its own line, indented two spaces per level, and the document's own whitespace does not
    // appear.
    EXPECT_EQ(result->model.PlainText(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<result xmlns:x=\"urn:x\" code=\"0\">\n"
              "  <name>job &amp; co</name>\n"
              "  <!-- note -->\n"
              "  <x:empty/>\n"
              "  <list>\n"
              "    <item>1</item>\n"
              "  </list>\n"
              "  <![CDATA[a<b]]>\n"
              "  <?pi data?>\n"
              "</result>\n");
    EXPECT_FALSE(result->model.cut);
    const XmlRenderModel& model = result->model;
    EXPECT_TRUE(HasSpan(model, Kind::ElementName, "result"));
    // Attribute-name spans include the space before the name.
    EXPECT_TRUE(HasSpan(model, Kind::AttributeName, " code"));
    EXPECT_TRUE(HasSpan(model, Kind::AttributeValue, "0"));
    EXPECT_TRUE(HasSpan(model, Kind::Comment, "<!-- note -->"));
    EXPECT_TRUE(HasSpan(model, Kind::Text, "job &amp; co"));
    // The white space of the document is kept in what is saved.
    EXPECT_NE(result->serialisation.find("<x:empty/>\n  <list>\n    <item>"), std::string::npos);
}

TEST(XmlRendererTest, TheDeclaredEncodingIsIgnoredSinceTheTextIsAlreadyDecoded) {
    // The input is already decoded UTF-16, so the ISO-8859-1 declaration is not used to decode it
    // again. The accented text arrives as its UTF-8 bytes, and the output declares UTF-8.
    auto result = Render(u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u00e9t\u00e9</a>");
    ASSERT_TRUE(result);
    EXPECT_TRUE(HasSpan(result->model, Kind::Text, "\xC3\xA9t\xC3\xA9"));
    EXPECT_NE(result->serialisation.find("encoding=\"UTF-8\""), std::string::npos);
    EXPECT_NE(result->serialisation.find("<a>\xC3\xA9t\xC3\xA9</a>"), std::string::npos);
}

TEST(XmlRendererTest, ADocumentValidAgainstItsInternalSubsetRenders) {
    // The internal subset is shown as libxml2 writes its content models, so "(line+)" comes out as
    // "(line)+".
    auto result = Render(
        u"<!DOCTYPE order [<!ELEMENT order (line+)><!ELEMENT line (#PCDATA)>"
        u"<!ATTLIST line qty CDATA #REQUIRED>]><order><line qty=\"2\">bolt</line></order>");
    ASSERT_TRUE(result);
    std::string text = result->model.PlainText();
    EXPECT_NE(text.find("<!DOCTYPE order [\n<!ELEMENT order (line)+>\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  <line qty=\"2\">bolt</line>\n"), std::string::npos) << text;
    EXPECT_NE(result->serialisation.find("<!ATTLIST line qty CDATA #REQUIRED>"), std::string::npos);
}

TEST(XmlRendererTest, ADocumentBreakingItsInternalSubsetDoesNotRender) {
    // When a subset declares the elements, the document is validated against it. A wrong child, a
    // missing required attribute and a root that differs from the DOCTYPE name each make the
    // render fail.
    EXPECT_FALSE(
        Render(u"<!DOCTYPE order [<!ELEMENT order (line+)><!ELEMENT line (#PCDATA)>]>"
               u"<order><item/></order>"));
    EXPECT_FALSE(
        Render(u"<!DOCTYPE order [<!ELEMENT order (line+)><!ELEMENT line (#PCDATA)>"
               u"<!ATTLIST line qty CDATA #REQUIRED>]><order><line>bolt</line></order>"));
    EXPECT_FALSE(Render(u"<!DOCTYPE other [<!ELEMENT order EMPTY>]><order/>"));
}

TEST(XmlRendererTest, WithoutDeclarationsOnlyWellFormednessIsChecked) {
    // A DOCTYPE with no subset gives nothing to validate against, so only well-formedness decides.
    EXPECT_TRUE(Render(u"<anything><goes/></anything>"));
    EXPECT_TRUE(Render(u"<!DOCTYPE anything><anything><goes/></anything>"));
}

TEST(XmlRendererTest, EntityReferencesStayReferences) {
    // The entity "who" is declared in the subset and used both in an attribute and in text.
    auto result = Render(
        u"<!DOCTYPE a [<!ELEMENT a (#PCDATA)><!ATTLIST a v CDATA #IMPLIED>"
        u"<!ENTITY who \"the broker\">]><a v=\"by &who;\">from &who; with &who;</a>");
    ASSERT_TRUE(result);
    // The entity's value may appear in its declaration, but nowhere after the "]>" that closes the
    // subset.
    EXPECT_EQ(result->serialisation.find("the broker", result->serialisation.find("]>")),
              std::string::npos);
    const XmlRenderModel& model = result->model;
    EXPECT_TRUE(HasSpan(model, Kind::EntityReference, "&who;"));
    EXPECT_NE(model.PlainText().find("<a v=\"by &who;\">from &who; with &who;</a>"),
              std::string::npos)
        << model.PlainText();
}

TEST(XmlRendererTest, ABillionLaughsDocumentIsRefused) {
    // Ten levels of entities, each made of ten references to the level below, so "&l9;" would
    // stand for 10^9 copies of "lol". The render must be refused.
    std::string doc = "<!DOCTYPE a [<!ELEMENT a (#PCDATA)><!ENTITY l0 \"lol\">";
    for (int i = 1; i < 10; ++i) {
        doc += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) {
            doc += "&l" + std::to_string(i - 1) + ";";
        }
        doc += "\">";
    }
    doc += "]><a>&l9;</a>";
    EXPECT_FALSE(RenderUtf8(doc));
}

TEST(XmlRendererTest, OneLargeEntityUsedManyTimesRendersBounded) {
    // 110 KB that would be a gigabyte with its entity expanded.
    std::string doc =
        "<!DOCTYPE a [<!ELEMENT a (#PCDATA)><!ENTITY e \"" + std::string(50000, 'x') + "\">]><a>";
    for (int i = 0; i < 20000; ++i) {
        doc += "&e;";
    }
    doc += "</a>";
    XmlRenderer::Limits limits;
    // Default limits are used, and the test reads them back to bound the checks below.
    auto result = RenderUtf8(doc, limits);
    ASSERT_TRUE(result);
    // The serialisation staying under twice the input size shows the references were not expanded
    // into it.
    EXPECT_LT(result->serialisation.size(), 2 * doc.size());
    const XmlRenderModel& model = result->model;
    EXPECT_TRUE(model.cut);
    // At most maxLines lines plus one for the closing note, and at most maxBytes of text plus the
    // note's own bytes.
    EXPECT_LE(model.lines.size(), limits.maxLines + 1);
    EXPECT_LE(model.TextBytes(), limits.maxBytes + XmlRenderModel::kNoteBytes);
    ASSERT_FALSE(model.lines.empty());
    ASSERT_EQ(model.lines.back().spans.size(), 1u);
    EXPECT_EQ(model.lines.back().spans[0].kind, Kind::Note);
    EXPECT_EQ(model.lines.back().spans[0].text, XmlRenderModel::kCutNote);
    // The entity's declaration line is cut too, with a visible mark.
    EXPECT_TRUE(HasSpan(model, Kind::Note, XmlRenderModel::kEllipsis));
}

TEST(XmlRendererTest, DeepNestingIsCutWithANote) {
    std::string doc;
    // 100 nested elements against a maxDepth of 10.
    for (int i = 0; i < 100; ++i) {
        doc += "<n>";
    }
    for (int i = 0; i < 100; ++i) {
        doc += "</n>";
    }
    XmlRenderer::Limits limits;
    limits.maxDepth = 10;
    auto result = RenderUtf8(doc, limits);
    ASSERT_TRUE(result);
    const XmlRenderModel& model = result->model;
    EXPECT_TRUE(model.cut);
    int deepest = 0;
    for (const auto& line : model.lines) {
        deepest = std::max(deepest, line.depth);
    }
    // The deepest line drawn sits at depth 11, one past maxDepth, and the model ends with the cut
    // note.
    EXPECT_EQ(deepest, 11);
    EXPECT_EQ(model.lines.back().spans[0].text, XmlRenderModel::kCutNote);
}

TEST(XmlRendererTest, LongTextAndManyLinesAreCutAtTheirBounds) {
    XmlRenderer::Limits limits;
    limits.maxPieceBytes = 100;
    limits.maxLines = 50;
    // 1000 bytes of text, then 201 empty children, against a 100-byte piece limit and 50 lines.
    std::string doc = "<a>" + std::string(1000, 'y') + "<b/>";
    for (int i = 0; i < 200; ++i) {
        doc += "<c/>";
    }
    doc += "</a>";
    auto result = RenderUtf8(doc, limits);
    ASSERT_TRUE(result);
    const XmlRenderModel& model = result->model;
    ASSERT_GE(model.lines.size(), 3u);
    // The text is cut to its first 100 bytes, and a note span follows it on the same line.
    EXPECT_EQ(model.lines[2].spans[0].text, std::string(100, 'y'));
    EXPECT_EQ(model.lines[2].spans[1].kind, Kind::Note);
    // The 50 lines allowed plus one for the cut note.
    EXPECT_EQ(model.lines.size(), limits.maxLines + 1);
    EXPECT_TRUE(model.cut);
}

TEST(XmlRendererTest, ALineOfManyPiecesStopsAtTheByteBound) {
    XmlRenderer::Limits limits;
    limits.maxBytes = 1000;
    limits.maxPieceBytes = 10;
    // One element with 2000 attributes of 20-byte values, against a 1000-byte total and 10-byte
    // pieces.
    std::string doc = "<a";
    for (int i = 0; i < 2000; ++i) {
        doc += " n" + std::to_string(i) + "=\"" + std::string(20, 'v') + "\"";
    }
    doc += "/>";
    auto result = RenderUtf8(doc, limits);
    ASSERT_TRUE(result);
    const XmlRenderModel& model = result->model;
    EXPECT_TRUE(model.cut);
    EXPECT_LE(model.TextBytes(), limits.maxBytes + XmlRenderModel::kNoteBytes);
    ASSERT_GE(model.lines.size(), 2u);
    // The attribute line stops well short of its thousands of spans once the byte bound is
    // reached.
    EXPECT_LT(model.lines[1].spans.size(), 400u);
}

// Watches a path for being opened; the proof that a document never reached it.
class OpenWatch {
  public:
    // With IN_NONBLOCK, Touched returns at once when no event is queued; the watch fires on an
    // open or a read of the path.
    explicit OpenWatch(const std::string& path) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) {
            watch_ = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
        }
    }
    // Closing the inotify descriptor also drops its watch.
    ~OpenWatch() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool Ready() const { return fd_ >= 0 && watch_ >= 0; }
    // Reads up to 4096 bytes of queued events and discards them; true if at least one event was
    // waiting.
    bool Touched() {
        alignas(inotify_event) char buffer[4096];
        return ::read(fd_, buffer, sizeof buffer) > 0;
    }

  private:
    int fd_ = -1;
    int watch_ = -1;
};

// Every way a document can name an outside resource, around a path.
std::vector<std::string> DocumentsNaming(const std::string& path) {
    // The path is reached as a plain path and as a file URL, through general and parameter
    // entities, a PUBLIC identifier, an external DTD and an XInclude.
    std::string url = "file://" + path;
    return {
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + path + "\">]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + url + "\">]><a>&e;</a>",
        "<!DOCTYPE a [<!ELEMENT a (#PCDATA)><!ENTITY e SYSTEM \"" + url + "\">]><a>&e;</a>",
        "<!DOCTYPE a [<!ELEMENT a ANY><!ENTITY e PUBLIC \"-//x\" \"" + path + "\">]><a>&e;</a>",
        "<!DOCTYPE a SYSTEM \"" + url + "\"><a/>",
        "<!DOCTYPE a SYSTEM \"" + path + "\" [<!ELEMENT a EMPTY>]><a/>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><a/>",
        "<!DOCTYPE a [<!ELEMENT a EMPTY><!ENTITY % p SYSTEM \"" + path + "\"> %p;]><a/>",
        "<a xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + url +
            "\" parse=\"text\"/></a>",
    };
}

// A loader installed by someone else: the guard must stand in front of it and put it back.
int outsideLoaderCalls = 0;
// Counts each call and loads nothing; a count above zero means a request got past the guard to the
// loader that was in place before it.
xmlParserInputPtr RecordingLoader(const char* /*url*/, const char* /*id*/,
                                  xmlParserCtxtPtr /*context*/) {
    ++outsideLoaderCalls;
    return nullptr;
}

class OutsideLoader {
  public:
    // Saves the loader in force, installs RecordingLoader and zeroes the count; the destructor
    // puts the saved loader back.
    OutsideLoader() : previous_(xmlGetExternalEntityLoader()) {
        xmlSetExternalEntityLoader(RecordingLoader);
        outsideLoaderCalls = 0;
    }
    ~OutsideLoader() { xmlSetExternalEntityLoader(previous_); }
    OutsideLoader(const OutsideLoader&) = delete;
    OutsideLoader& operator=(const OutsideLoader&) = delete;

  private:
    xmlExternalEntityLoader previous_;
};

TEST(XmlRendererTest, AnExternalEntityNamingALocalFileIsNeitherOpenedNorResolved) {
    ScratchDirectory dir;
    std::string secret = dir.File("secret.txt");
    // The file holds a marker string, so content that reached the output can be found.
    std::ofstream(secret) << "SECRET-MARKER";
    OutsideLoader outside;
    OpenWatch watch(secret);
    ASSERT_TRUE(watch.Ready());

    for (const std::string& doc : DocumentsNaming(secret)) {
        auto result = RenderUtf8(doc);
        // A document may render or not; if it does, the marker must be absent from both outputs.
        if (result) {
            EXPECT_EQ(result->serialisation.find("SECRET-MARKER"), std::string::npos) << doc;
            EXPECT_EQ(result->model.PlainText().find("SECRET-MARKER"), std::string::npos) << doc;
        }
        EXPECT_FALSE(watch.Touched()) << doc;
    }
    // After all renders the recording loader was never called and is back in place.
    EXPECT_EQ(outsideLoaderCalls, 0);
    EXPECT_EQ(xmlGetExternalEntityLoader(), RecordingLoader);

    // The watch does see an open.
    std::ifstream(secret).get();
    EXPECT_TRUE(watch.Touched());
}

TEST(XmlRendererTest, AnExternalEntityNamingAFifoIsNeverOpened) {
    ScratchDirectory dir;
    std::string fifo = dir.File("pipe");
    // A FIFO with no writer: opening it for reading would block, so loading it would hang the
    // render.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    OpenWatch watch(fifo);
    ASSERT_TRUE(watch.Ready());

    for (const std::string& doc : DocumentsNaming(fifo)) {
        // Opening the FIFO to read would block for want of a writer.
        auto pending = std::async(std::launch::async, [&doc] { return RenderUtf8(doc); });
        // After ten seconds, a non-blocking writer open releases a reader blocked in open, so the
        // render can finish and the failure be reported.
        if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                ::close(writer);
            }
            ADD_FAILURE() << "blocked on the FIFO: " << doc;
        }
        // get waits for the render either way, so the next document starts with no reader on the
        // FIFO.
        pending.get();
        EXPECT_FALSE(watch.Touched()) << doc;
        // No reader holds it either.
        int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // A non-blocking write open with no reader fails with ENXIO, which shows no render left
        // the FIFO open.
        EXPECT_LT(writer, 0);
        EXPECT_EQ(errno, ENXIO);
        if (writer >= 0) {
            ::close(writer);
        }
    }
}

TEST(ExternalEntityGuardTest, RefusesEveryRequestAndPutsBackTheLoaderItFound) {
    OutsideLoader outside;
    // RefusedRequests is cumulative, so the count is taken before and compared after.
    std::uint64_t refusedBefore = ExternalEntityGuard::RefusedRequests();
    {
        ExternalEntityGuard guard;
        // While the guard lives, its own loader stands in place of the recording one.
        EXPECT_NE(xmlGetExternalEntityLoader(), RecordingLoader);
        xmlParserCtxtPtr context = xmlNewParserCtxt();
        ASSERT_NE(context, nullptr);
        // A direct load request through libxml2 reaches the guard's loader, which returns null and
        // adds one to the refused count.
        xmlParserInputPtr input = xmlLoadExternalEntity("file:///etc/hostname", nullptr, context);
        EXPECT_EQ(input, nullptr);
        if (input != nullptr) {
            xmlFreeInputStream(input);
        }
        xmlFreeParserCtxt(context);
    }
    EXPECT_EQ(ExternalEntityGuard::RefusedRequests(), refusedBefore + 1);
    EXPECT_EQ(outsideLoaderCalls, 0);
    EXPECT_EQ(xmlGetExternalEntityLoader(), RecordingLoader);
}

}  // namespace
}  // namespace farweave
