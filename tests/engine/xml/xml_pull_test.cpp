// The XML pull parser alone: namespaces, references, markup it skips, and what it refuses.
// Every document is parsed twice, whole and one byte per read, so chunk boundaries fall
// everywhere a token can be split.

#include "engine/core/errors.h"
#include "engine/xml/xml_pull.h"

#include <QtTest>

using namespace carrowind::engine;
using namespace carrowind::engine::xml;

namespace {

// XmlInput that hands over one byte per read, so every token of a document is split across reads.
// It holds a view, so the text must outlive it.
class TrickleInput final : public XmlInput {
public:
    explicit TrickleInput(std::string_view text) : text_(text) {}
    std::size_t read(char* into, std::size_t capacity) override {
        // A read of 0 bytes ends the input, both when the text is used up and when no room is
        // offered.
        if (text_.empty() || capacity == 0) return 0;
        *into = text_.front();
        text_.remove_prefix(1);
        return 1;
    }

private:
    std::string_view text_;
};

// The OOXML namespaces the parser's first reader registered, transitional and strict alike.
enum : Ns { Main = kFirstReaderNamespace, DocumentRels, PackageRels, ContentTypes };

// Built once on first use. Strict and transitional URIs map to the same ids, so parsed names
// compare equal whichever form a file uses. A URI that is not listed shows up as kOtherNamespace
// in the traces.
const Vocabulary& vocabulary() {
    static const Vocabulary v = [] {
        Vocabulary out;
        out.add("http://schemas.openxmlformats.org/spreadsheetml/2006/main", Main)
            .add("http://purl.oclc.org/ooxml/spreadsheetml/main", Main)
            .add("http://schemas.openxmlformats.org/officeDocument/2006/relationships", DocumentRels)
            .add("http://purl.oclc.org/ooxml/officeDocument/relationships", DocumentRels)
            .add("http://schemas.openxmlformats.org/package/2006/relationships", PackageRels)
            .add("http://schemas.openxmlformats.org/package/2006/content-types", ContentTypes);
        return out;
    }();
    return v;
}

// Prefix written before a name in a trace: nothing for no namespace, "other:" for an unlisted URI,
// "?" for any id not handled here.
QString nsName(Ns ns) {
    switch (ns) {
    case kNoNamespace: return "";
    case kOtherNamespace: return "other:";
    case Main: return "main:";
    case DocumentRels: return "rel:";
    case PackageRels: return "pkg:";
    case ContentTypes: return "ct:";
    case kXmlNamespace: return "xml:";
    }
    return "?";
}

QString qs(std::string_view v) { return QString::fromUtf8(v.data(), static_cast<int>(v.size())); }

// One token per event: <ns:name @ns:attr=value>, </ns:name>, 'text' (adjacent text merged).
// With `taken`, the trace is one to compare with the one-step path's: text of white space alone
// is left out, as that path passes it over, and a failure ends the trace with "!". With `flat`
// too, elements of that name are read by readFlatElement wherever it takes them (counted in
// *taken) and written as their events would be.
QString trace(XmlInput& input, std::string_view flat = {}, int* taken = nullptr) {
    XmlPullParser xml(input, "test.xml", vocabulary());
    QStringList out;
    QString text;
    // Adjacent text events are joined and written as one quoted token before the next tag. In the
    // comparison form, text of white space alone is dropped.
    auto flushText = [&] {
        if (!text.isEmpty() && (!taken || !text.trimmed().isEmpty())) out << "'" + text + "'";
        text.clear();
    };
    FlatElement element;
    // Before each ordinary event, readFlatElement is tried as often as it succeeds. Each success
    // consumes one whole element named `flat` and is written just as its events would be. When it
    // declines, next() takes over from the same position.
    auto nextEvent = [&] {
        while (!flat.empty() && xml.readFlatElement(Main, flat, element)) {
            flushText();
            // `taken` must be given whenever `flat` is, since it is dereferenced here without a
            // check.
            ++*taken;
            QString tag = "<main:" + qs(flat);
            for (std::size_t i = 0; i < element.attributeCount; ++i)
                tag += " @" + qs(element.attributes[i].local) + "=" + qs(element.attributes[i].value);
            out << tag + ">";
            // Children are written with their text only. readFlatElement's children carry no
            // attributes here, and the one-step path declines elements whose children have them.
            for (std::size_t i = 0; i < element.childCount; ++i) {
                out << "<main:" + qs(element.children[i].local) + ">";
                if (!element.children[i].text.empty()) out << "'" + qs(element.children[i].text) + "'";
                out << "</main:" + qs(element.children[i].local) + ">";
            }
            out << "</main:" + qs(flat) + ">";
        }
        return xml.next();
    };
    try {
        for (auto e = nextEvent(); e != XmlPullParser::Event::EndOfDocument; e = nextEvent()) {
            if (e == XmlPullParser::Event::Text) {
                text += qs(xml.text());
                continue;
            }
            flushText();
            const QString name = nsName(xml.ns()) + qs(xml.local());
            if (e == XmlPullParser::Event::EndElement) {
                out << "</" + name + ">";
                continue;
            }
            QString tag = "<" + name;
            // Attributes are written in the order the parser reports them, each with its namespace
            // prefix.
            for (const XmlAttribute& a : xml.attributes()) tag += " @" + nsName(a.ns) + qs(a.local) + "=" + qs(a.value);
            out << tag + ">";
        }
    } catch (const CorruptWorkbook&) {
        // A plain trace passes the failure on, so events() and refused() see it. In the comparison
        // forms both paths end in "!", so a document refused by both still gives equal traces.
        if (flat.empty() && !taken) throw;
        flushText();
        out << "!";
    }
    flushText();
    return out.join(" ");
}

// trace() with `taken`, elements read by readQualifiedFlatElement wherever it takes them.
QString qualifiedTrace(XmlInput& input, int& taken) {
    // Unlike trace(), readQualifiedFlatElement is offered every element, whatever its name or
    // depth, and written with the prefixes it resolved.
    XmlPullParser xml(input, "test.xml", vocabulary());
    QStringList out;
    QString text;
    auto flushText = [&] {
        // Always drops text of white space alone, matching trace() called with `taken`.
        if (!text.trimmed().isEmpty()) out << "'" + text + "'";
        text.clear();
    };
    // One writer for the parser's own attributes and for the fixed arrays of a flat element, which
    // is why the count is passed apart from the container.
    auto tag = [](Ns ns, std::string_view local, const auto& attributes, std::size_t count) {
        QString written = "<" + nsName(ns) + qs(local);
        for (std::size_t i = 0; i < count; ++i)
            written += " @" + nsName(attributes[i].ns) + qs(attributes[i].local) + "=" + qs(attributes[i].value);
        return written + ">";
    };
    QualifiedFlatElement element;
    try {
        for (;;) {
            if (xml.readQualifiedFlatElement(element)) {
                flushText();
                ++taken;
                out << tag(element.ns, element.local, element.attributes, element.attributeCount);
                for (std::size_t i = 0; i < element.childCount; ++i) {
                    const auto& child = element.children[i];
                    out << tag(child.ns, child.local, child.attributes, child.attributeCount);
                    // Child text of white space alone is dropped, as flushText drops it between
                    // events.
                    if (!qs(child.text).trimmed().isEmpty()) out << "'" + qs(child.text) + "'";
                    out << "</" + nsName(child.ns) + qs(child.local) + ">";
                }
                out << "</" + nsName(element.ns) + qs(element.local) + ">";
                continue;
            }
            const auto e = xml.next();
            if (e == XmlPullParser::Event::EndOfDocument) break;
            if (e == XmlPullParser::Event::Text) {
                text += qs(xml.text());
                continue;
            }
            flushText();
            if (e == XmlPullParser::Event::EndElement) out << "</" + nsName(xml.ns()) + qs(xml.local()) + ">";
            else out << tag(xml.ns(), xml.local(), xml.attributes(), xml.attributes().size());
        }
    } catch (const CorruptWorkbook&) {
        flushText();
        out << "!";
    }
    flushText();
    return out.join(" ");
}

}  // namespace

class TestXmlPull : public QObject {
    Q_OBJECT
private slots:
    void events_data();
    void events();
    void refused_data();
    void refused();
    void elementText_data();
    void elementText();
    void flatElements_data();
    void flatElements();
    void qualifiedFlatElements_data();
    void qualifiedFlatElements();
};

// Each expected trace lists events with spaces between them. An empty element still shows both its
// start and its end.
void TestXmlPull::events_data() {
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("expected");

    const QString main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    // An unprefixed attribute has no namespace even where a default namespace applies to the
    // element.
    QTest::newRow("default namespace applies to elements, not attributes")
        << "<a xmlns='" + main + "' r='1'><b/></a>" << "<main:a @r=1> <main:b> </main:b> </main:a>";
    QTest::newRow("prefix resolves to its namespace, not its spelling")
        << "<x:a xmlns:x='" + main + "'><x:b x:r='2'/></x:a>" << "<main:a> <main:b @main:r=2> </main:b> </main:a>";
    QTest::newRow("strict and transitional URIs share an id")
        << "<a xmlns='http://purl.oclc.org/ooxml/spreadsheetml/main' "
           "xmlns:r='http://purl.oclc.org/ooxml/officeDocument/relationships' r:id='rId1'/>"
        << "<main:a @rel:id=rId1> </main:a>";
    // The inner declaration of p rebinds it for b only. After b ends, p means urn:x again, so c is
    // back in an unlisted namespace.
    QTest::newRow("inner declaration shadows and then goes out of scope")
        << "<p:a xmlns:p='urn:x'><p:b xmlns:p='" + main + "'/><p:c/></p:a>"
        << "<other:a> <main:b> </main:b> <other:c> </other:c> </other:a>";
    // xmlns='' removes the default for b and everything inside it; d, outside b, is in main again.
    QTest::newRow("empty default namespace undeclares")
        << "<a xmlns='" + main + "'><b xmlns=''><c/></b><d/></a>"
        << "<main:a> <b> <c> </c> </b> <main:d> </main:d> </main:a>";
    // &#x1F600; lies past the 16-bit range and must come out as one four-byte UTF-8 character.
    QTest::newRow("predefined entities and character references")
        << "<a>&lt;&gt;&amp;&quot;&apos; &#65;&#x42;&#xe9;&#x1F600;</a>"
        << QString::fromUtf8("<a> '<>&\"' AB\u00e9\U0001F600' </a>");
    QTest::newRow("references in attribute values") << "<a v='&amp;&#x41;&quot;'/>" << "<a @v=&A\"> </a>";
    // Text inside CDATA is not decoded, so &amp; stays as written, and it joins the text on both
    // sides into one token.
    QTest::newRow("CDATA is literal and joins the text around it")
        << "<a>x<![CDATA[<b>&amp;]]>y</a>" << "<a> 'x<b>&amp;y' </a>";
    QTest::newRow("comments, processing instructions and declaration skipped")
        << "<?xml version='1.0'?><!-- c --><a><!-- <b> --><?pi x?>t</a><!-- end -->" << "<a> 't' </a>";
    QTest::newRow("byte order mark skipped") << "\xEF\xBB\xBF<a/>" << "<a> </a>";
    // CR LF and a lone CR each become one LF.
    QTest::newRow("line ends normalised in text") << "<a>1\r\n2\r3</a>" << "<a> '1\n2\n3' </a>";
    // In attribute values, a tab, LF or CR LF each becomes one space: CR LF counts as a single
    // line end, so "3\r\n4" gives "3 4".
    QTest::newRow("white space in attribute values becomes spaces") << "<a v='1\t2\n3\r\n4'/>" << "<a @v=1 2 3 4> </a>";
    QTest::newRow("white space inside tags") << "<a \n v = \"1\" \t></a >" << "<a @v=1> </a>";
    QTest::newRow("quotes of the other kind inside values") << "<a v=\"it's\" w='say \"hi\"'/>" << "<a @v=it's @w=say \"hi\"> </a>";
    QTest::newRow("greater-than sign inside a value") << "<a v='1>0'/>" << "<a @v=1>0> </a>";
    // The xml prefix is bound without a declaration. The single space inside the element is kept
    // as text in a plain trace.
    QTest::newRow("xml prefix needs no declaration") << "<a xml:space='preserve'> </a>" << "<a @xml:space=preserve> ' ' </a>";
}

// Both reads must give the same trace, so no token depends on where a read ends.
void TestXmlPull::events() {
    QFETCH(QString, xml);
    QFETCH(QString, expected);
    const std::string text = xml.toStdString();
    StringXmlInput whole(text);
    QCOMPARE(trace(whole), expected);
    TrickleInput trickle(text);
    QCOMPARE(trace(trickle), expected);
}

// `problem` must appear within the error's problem text, and the error's location must name the
// part given to the parser.
void TestXmlPull::refused_data() {
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("limit");  // LimitExceeded rather than CorruptWorkbook
    QTest::addColumn<QString>("problem");

    QTest::newRow("mismatched end tag") << "<a><b></a></b>" << false << "does not match";
    QTest::newRow("undeclared prefix") << "<x:a/>" << false << "\"x\" is not declared";
    QTest::newRow("document type declaration")
        << "<!DOCTYPE a [<!ENTITY e 'boom'>]><a>&e;</a>" << false << "DTD";
    QTest::newRow("undefined entity") << "<a>&e;</a>" << false << "\"&e;\" is not defined";
    QTest::newRow("unterminated entity") << "<a>&amp</a>" << false << "not terminated";
    QTest::newRow("character reference beyond Unicode") << "<a>&#x110000;</a>" << false << "out of range";
    QTest::newRow("character reference to a surrogate") << "<a>&#xD800;</a>" << false << "names no character";
    QTest::newRow("character reference to NUL") << "<a>&#0;</a>" << false << "names no character";
    QTest::newRow("truncated document") << "<a><b>text" << false << "truncated";
    QTest::newRow("truncated inside a tag") << "<a><b x='1" << false << "truncated";
    // Only white space may follow the document element; text there is refused.
    QTest::newRow("text after the document element") << "<a/>junk" << false << "outside the document element";
    QTest::newRow("second document element") << "<a/><b/>" << false << "follows the end of the document element";
    QTest::newRow("stray end tag") << "<a/></a>" << false << "closes no element";
    QTest::newRow("unterminated comment") << "<a><!-- never ends</a>" << false << "comment is not closed";
    QTest::newRow("unquoted attribute") << "<a v=1/>" << false << "not quoted";
    QTest::newRow("attribute without value") << "<a v/>" << false << "no value";
    QTest::newRow("no element at all") << "   " << false << "no XML element";
    // The string is built from Latin-1 with an explicit length of 10, so the NUL bytes are kept.
    // refused() turns it back with toLatin1, giving the same bytes.
    QTest::newRow("UTF-16 encoding") << QString::fromLatin1("\xFF\xFE<\0a\0/\0>\0", 10) << false << "UTF-16";
    // 257 open elements, one more than the 256 levels allowed. This is reported as LimitExceeded,
    // not as a corrupt workbook.
    QTest::newRow("nesting past the limit") << QString("<a>").repeated(257) + QString("</a>").repeated(257) << true
                                            << "nests deeper than 256";
    // 1025 attributes on one element, one past the 1024 allowed.
    QTest::newRow("too many attributes") << [] {
        QString s = "<a";
        for (int i = 0; i < 1025; ++i) s += QString(" a%1='1'").arg(i);
        return s + "/>";
    }() << true << "more than 1024 attributes";
}

void TestXmlPull::refused() {
    QFETCH(QString, xml);
    QFETCH(bool, limit);
    QFETCH(QString, problem);
    // toLatin1 turns each character below 256 into one byte, so rows such as the UTF-16 one reach
    // the parser byte for byte.
    const QByteArray bytes = xml.toLatin1();
    const std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    for (int mode = 0; mode < 2; ++mode) {
        StringXmlInput whole(text);
        TrickleInput trickle(text);
        XmlInput& input = mode == 0 ? static_cast<XmlInput&>(whole) : static_cast<XmlInput&>(trickle);
        try {
            // The parser is built inside the try, so a refusal raised while it starts on the
            // document is caught like one raised later.
            XmlPullParser parser(input, "part.xml", vocabulary());
            while (parser.next() != XmlPullParser::Event::EndOfDocument) {
            }
            QFAIL("the document was accepted");
        } catch (const EngineError& e) {
            // Every refusal must be an EngineError. Limit rows must throw LimitExceeded, and all
            // other rows CorruptWorkbook.
            QCOMPARE(dynamic_cast<const LimitExceeded*>(&e) != nullptr, limit);
            if (!limit) QVERIFY(dynamic_cast<const CorruptWorkbook*>(&e) != nullptr);
            QVERIFY2(QString::fromStdString(e.problem()).contains(problem), e.what());
            QVERIFY2(QString::fromStdString(e.location()).startsWith("part.xml"), e.what());
        }
    }
}

// Expected is <v>'s text, "|" and the name of the next element. A leading "!" means the read must
// fail with the rest as part of the problem.
void TestXmlPull::elementText_data() {
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("text");  // of <v>, then what follows it
    QTest::newRow("plain value") << "<a><v>12</v><w/></a>" << "12|w";
    QTest::newRow("references decoded") << "<a><v>x&amp;y&#33;</v><w/></a>" << "x&y!|w";
    // The text of nested elements is left out, so "1<b>2</b>3" gives "13".
    QTest::newRow("nested elements skipped, their text too") << "<a><v>1<b>2</b>3</v><w/></a>" << "13|w";
    QTest::newRow("empty element") << "<a><v/><w/></a>" << "|w";
    QTest::newRow("empty element with end tag") << "<a><v></v><w/></a>" << "|w";
    QTest::newRow("CDATA joins the text") << "<a><v>a<![CDATA[<b>]]>c</v><w/></a>" << "a<b>c|w";
    QTest::newRow("comment inside") << "<a><v>a<!-- x -->c</v><w/></a>" << "ac|w";
    QTest::newRow("prefixed element") << "<a><p:v xmlns:p='urn:p'>t</p:v><w/></a>" << "t|w";
    // </vv> must not be taken as the end of <v>, though it begins with the same name.
    QTest::newRow("end tag with a longer name is no match") << "<a><v>t</vv></a>" << "!does not match";
    QTest::newRow("end tag with trailing space") << "<a><v>t</v ><w/></a>" << "t|w";
}

// readElementText has a one-step path for the usual value and falls back on anything else.
void TestXmlPull::elementText() {
    // Reads <a> and <v>, then lets readElementText consume <v> up to and including its end tag.
    // Depth 1 and the following <w> show that the parser is left just after it.
    QFETCH(QString, xml);
    QFETCH(QString, text);
    const std::string bytes = xml.toStdString();
    for (int mode = 0; mode < 2; ++mode) {
        StringXmlInput whole(bytes);
        TrickleInput trickle(bytes);
        XmlInput& input = mode == 0 ? static_cast<XmlInput&>(whole) : static_cast<XmlInput&>(trickle);
        XmlPullParser parser(input, "part.xml", vocabulary());
        try {
            QCOMPARE(parser.next(), XmlPullParser::Event::StartElement);
            QCOMPARE(parser.next(), XmlPullParser::Event::StartElement);
            std::string value;
            parser.readElementText(value);
            QCOMPARE(parser.depth(), std::size_t(1));
            QCOMPARE(parser.next(), XmlPullParser::Event::StartElement);
            QCOMPARE(QString::fromStdString(value) + "|" + QString::fromUtf8(parser.local().data(), int(parser.local().size())),
                     text);
        } catch (const CorruptWorkbook& e) {
            // A failure passes only on rows that expect one. A row expecting "!" that does not
            // fail breaks the QCOMPARE above instead.
            QVERIFY2(text.startsWith("!") && QString::fromStdString(e.problem()).contains(text.mid(1)), e.what());
        }
    }
}

void TestXmlPull::flatElements_data() {
    QTest::addColumn<QString>("xml");  // inside <w xmlns=main>...</w>
    QTest::addColumn<int>("taken");    // elements <c> the one-step path takes when all is buffered

    // The empty <c r='B1'/> and the one with <f> and <v> are taken too, so all three cells go
    // through the one-step path.
    QTest::newRow("cells of a row") << "<row><c r='A1' s='2' t='s'><v>7</v></c><c r='B1'/><c><f>A1*2</f><v>14</v></c></row>" << 3;
    QTest::newRow("white space and line breaks between tags") << "<row>\n  <c r='A1' >\n <v>1</v>\n </c >\n</row>" << 1;
    QTest::newRow("line break inside a value") << "<c t='str'><v>a\nb</v></c>" << 1;
    // Rows with 0 are forms the one-step path declines, leaving the element to the events. The
    // trace must still match the plain one.
    QTest::newRow("reference in the text") << "<c t='str'><v>a&amp;b</v></c>" << 0;
    QTest::newRow("reference in an attribute") << "<c r='&#65;1'><v>1</v></c>" << 0;
    QTest::newRow("tab in an attribute") << "<c r='A1' t='s\t'><v>1</v></c>" << 0;
    QTest::newRow("carriage return in the text") << "<c t='str'><v>a\r\nb</v></c>" << 0;
    QTest::newRow("a grandchild") << "<c t='inlineStr'><is><t>hi</t></is></c>" << 0;
    QTest::newRow("comment inside") << "<c><!-- x --><v>1</v></c>" << 0;
    QTest::newRow("prefixed attribute") << "<c x:r='1' xmlns:x='urn:x'><v>1</v></c>" << 0;
    QTest::newRow("declaration on the element") << "<c xmlns='urn:other'><v>1</v></c>" << 0;
    QTest::newRow("other default namespace") << "<q xmlns='urn:other'><c><v>1</v></c></q>" << 0;
    // <cc> and <col> only begin with "c" and are not taken; only the final <c/> is.
    QTest::newRow("another element of a longer name") << "<cc/><col/><c/>" << 1;
    QTest::newRow("more children than it holds") << "<c><a/><b/><d/><e/><v>1</v></c>" << 0;
    QTest::newRow("mismatched end tag") << "<c><v>1</w></c>" << 0;
    QTest::newRow("text directly inside") << "<c>x<v>1</v></c>" << 0;
    // The wrapper is never closed, so every trace of this document ends in "!".
    QTest::newRow("unclosed element") << "<c><v>1</v>" << 0;
}

// The one-step path gives what the events give, or leaves the input to them: read whole and one
// byte per read (where it can never take a whole element), for well-formed and damaged input.
void TestXmlPull::flatElements() {
    // Each fragment is wrapped in <w> with main as the default namespace, since only main elements
    // named "c" are offered to the one-step path.
    QFETCH(QString, xml);
    QFETCH(int, taken);
    const std::string text = "<w xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>" + xml.toStdString() + "</w>";
    // `none` only switches trace() to its comparison form; with no `flat` name, nothing is ever
    // counted in it.
    int none = 0;
    StringXmlInput plain(text);
    const QString expected = trace(plain, {}, &none);
    // takenTrickled is never checked, since the count depends on how much is buffered.
    int takenWhole = 0, takenTrickled = 0;
    StringXmlInput whole(text);
    QCOMPARE(trace(whole, "c", &takenWhole), expected);
    QCOMPARE(takenWhole, taken);
    TrickleInput trickle(text);
    QCOMPARE(trace(trickle, "c", &takenTrickled), expected);
}

void TestXmlPull::qualifiedFlatElements_data() {
    QTest::addColumn<QString>("xml");  // inside <w>, which binds m: and the default to main, x: elsewhere
    QTest::addColumn<int>("taken");    // elements, at any depth, the one-step path takes when all is buffered

    // The s attribute is in urn:x and written "other:", and the unprefixed t is in no namespace.
    QTest::newRow("prefixed cells of a row")
        << "<m:row><m:c m:r='A1' x:s='2' t='s'><m:v>7</m:v><m:p/></m:c><m:c/></m:row>" << 2;
    QTest::newRow("unprefixed names in the default namespace, attributes in none") << "<c r='1'><v>2</v></c>" << 1;
    QTest::newRow("usual prefix, another namespace") << "<x:c x:r='1'><x:v>1</x:v><m:v>2</m:v></x:c>" << 1;
    // Inside <x:q>, x is bound to main; after it ends, x means urn:x again. Both <x:c> are taken,
    // each with the binding that applies where it stands.
    QTest::newRow("a binding met on the way is used, then dropped")
        << "<x:q xmlns:x='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><x:c x:r='1'/></x:q><x:c/>" << 2;
    QTest::newRow("xml prefix") << "<c xml:space='preserve'><v> </v></c>" << 1;
    QTest::newRow("paragraphs with white space around them") << "<c>\n <p>1</p>\n <p> </p>\n</c >" << 1;
    QTest::newRow("names with two colons") << "<m:c:d m:a:b='1'/>" << 1;
    QTest::newRow("undeclared prefix") << "<c><z:v>1</z:v></c>" << 0;
    QTest::newRow("declaration on a child") << "<c><v xmlns:y='urn:y'>1</v></c>" << 0;
    QTest::newRow("default declaration on the element") << "<c xmlns='urn:y'/>" << 0;
    QTest::newRow("end tag with another prefix of the namespace") << "<m:c></c>" << 0;
    QTest::newRow("reference in the text") << "<c><p>a&amp;b</p></c>" << 0;
    QTest::newRow("line break in an attribute") << "<c a='1\n2'/>" << 0;
    QTest::newRow("spaces around the equals sign") << "<c a = '1'/>" << 0;
    QTest::newRow("element inside a paragraph") << "<c><p>a<s/>b</p></c>" << 1;
    QTest::newRow("CDATA in a paragraph") << "<c><p><![CDATA[1]]></p></c>" << 0;
    QTest::newRow("comment between paragraphs") << "<c><p>1</p><!-- x --></c>" << 0;
    // The count covers elements taken at any depth, so it can exceed the number of top-level <c>
    // elements.
    QTest::newRow("more children than it holds") << "<c><p/><p/><p/><p/><p/></c>" << 5;
    QTest::newRow("more attributes than it holds")
        << "<c a='' b='' d='' e='' f='' g='' h='' i='' j='' k='' l='' m='' n=''/>" << 0;
    QTest::newRow("unclosed element") << "<c><p>1</p>" << 0;
    // Names met before are matched whole: only where the full path would read the same name.
    QTest::newRow("names beginning with names met before")
        << "<m:c m:r='1'><m:v>1</m:v></m:c><m:cc m:rr='2'><m:vv>2</m:vv></m:cc><m:c m:r='3' m:rr='4'/>" << 3;
    // The second <c> declines because of the space before '=' and goes to the events; the first
    // and third are taken.
    QTest::newRow("a name met before, then spaces before the equals sign") << "<c a='1'/><c a ='2'/><c a='3'/>" << 2;
    QTest::newRow("a prefix bound anew between cells")
        << "<x:c x:r='1'/><m:q xmlns:x='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><x:c x:r='2'/>"
           "</m:q><x:c x:r='3'/>"
        << 3;
    QTest::newRow("more names than are kept")
        << "<c n1='1' n2='2' n3='3' n4='4' n5='5' n6='6'/><c n7='7' n8='8' n9='9' n10='10' n1='1' n2='2'/>"
           "<x:c n1='1' x:n1='9' n10='5'/>"
        << 3;
}

// The one-step path for prefixed names gives what the events give, or leaves the input to them:
// read whole and one byte per read, for well-formed and damaged input. White space before the
// end keeps every element far enough from it for the names met before to be matched whole.
void TestXmlPull::qualifiedFlatElements() {
    QFETCH(QString, xml);
    QFETCH(int, taken);
    // The outer element binds both the default and m to main, and x to urn:x. Fragments can
    // therefore mix prefixed and unprefixed names of the same namespace.
    const std::string text = "<m:w xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main' "
                             "xmlns:m='http://schemas.openxmlformats.org/spreadsheetml/2006/main' xmlns:x='urn:x'>" +
                             xml.toStdString() + std::string(40, ' ') + "</m:w>";
    int none = 0;
    StringXmlInput plain(text);
    // The plain trace in its comparison form is the reference, as qualifiedTrace also drops text
    // of white space alone.
    const QString expected = trace(plain, {}, &none);
    int takenWhole = 0, takenTrickled = 0;
    StringXmlInput whole(text);
    QCOMPARE(qualifiedTrace(whole, takenWhole), expected);
    QCOMPARE(takenWhole, taken);
    TrickleInput trickle(text);
    QCOMPARE(qualifiedTrace(trickle, takenTrickled), expected);
}

// QtTest builds main() with a QCoreApplication and runs every private slot as a test.
QTEST_GUILESS_MAIN(TestXmlPull)
#include "xml_pull_test.moc"
