#pragma once
// A namespace-aware XML pull parser for the parts of a package. It reads its input in chunks,
// so memory stays bounded by the largest single tag or text run, not by the document.
// Element and attribute names resolve to a namespace id: transitional and strict URIs of the
// same vocabulary share an id, so readers match names by meaning, never by prefix.
// Document type declarations are refused outright: nothing is ever expanded.

#include "engine/core/uninitialized.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace carrowind::engine::xml {

// Namespaces are small ids a reader chooses for its own vocabulary: each reader registers the
// URIs it knows (several URIs may share an id, as the transitional and strict forms of one OOXML
// vocabulary do) and matches names by id, never by prefix. Three ids are the same everywhere.
using Ns = std::uint8_t;
inline constexpr Ns kNoNamespace = 0;     // a name without namespace (most attributes)
inline constexpr Ns kOtherNamespace = 1;  // a namespace the reader did not register
inline constexpr Ns kXmlNamespace = 2;    // the xml: prefix
inline constexpr Ns kFirstReaderNamespace = 3;

class Vocabulary {
public:
    Vocabulary& add(std::string_view uri, Ns id);
    // The id of `uri`: kNoNamespace for the empty URI, kOtherNamespace when not registered.
    Ns find(std::string_view uri) const;

private:
    std::vector<std::pair<std::string, Ns>> uris_;
};

// Equality for the short names of tags and attributes, where a call to memcmp costs more than the compare.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline bool
sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

class XmlInput {
public:
    virtual ~XmlInput() = default;
    // Fills up to `capacity` bytes; 0 means the end of the document.
    virtual std::size_t read(char* into, std::size_t capacity) = 0;
};

class StringXmlInput final : public XmlInput {
public:
    explicit StringXmlInput(std::string_view text) : text_(text) {}
    std::size_t read(char* into, std::size_t capacity) override;

private:
    std::string_view text_;
};

struct XmlAttribute {
    Ns ns = kNoNamespace;
    std::string_view local;
    std::string_view value;  // entity and character references already replaced
};

// An element read in one step by XmlPullParser::readFlatElement: its attributes and its
// children, each child with its attributes and the text it holds.
struct FlatElement {
    static constexpr std::size_t kMaxAttributes = 8;
    static constexpr std::size_t kMaxChildren = 4;
    static constexpr std::size_t kMaxChildAttributes = 4;
    struct Child {
        std::string_view local;
        std::string_view text;
        std::array<XmlAttribute, kMaxChildAttributes> attributes;
        std::size_t attributeCount = 0;
    };
    std::array<XmlAttribute, kMaxAttributes> attributes;
    std::size_t attributeCount = 0;
    std::array<Child, kMaxChildren> children;
    std::size_t childCount = 0;
};

// An element read in one step by XmlPullParser::readQualifiedFlatElement: FlatElement's
// content with the names' namespaces, for vocabularies that prefix every name (OpenDocument).
struct QualifiedFlatElement {
    static constexpr std::size_t kMaxAttributes = 12;
    static constexpr std::size_t kMaxChildren = 4;
    static constexpr std::size_t kMaxChildAttributes = 4;
    struct Child {
        Ns ns = kNoNamespace;
        std::string_view local;
        std::string_view text;
        std::array<XmlAttribute, kMaxChildAttributes> attributes;
        std::size_t attributeCount = 0;
    };
    Ns ns = kNoNamespace;
    std::string_view local;
    std::array<XmlAttribute, kMaxAttributes> attributes;
    std::size_t attributeCount = 0;
    std::array<Child, kMaxChildren> children;
    std::size_t childCount = 0;
};

// Limits that keep hostile documents from costing unbounded time or memory.
inline constexpr std::size_t kMaxXmlDepth = 256;
inline constexpr std::size_t kMaxXmlToken = 16u << 20;  // one tag, text run, comment or CDATA section
inline constexpr std::size_t kMaxXmlAttributes = 1024;

class XmlPullParser {
public:
    enum class Event { StartElement, EndElement, Text, EndOfDocument };

    // `part` names the document in error messages; `vocabulary` must outlive the parser.
    XmlPullParser(XmlInput& input, std::string part, const Vocabulary& vocabulary);

    // Views returned by the accessors stay valid until the next call of next().
    Event next();
    Ns ns() const { return ns_; }
    std::string_view local() const { return local_; }
    bool is(Ns ns, std::string_view local) const { return ns_ == ns && sameName(local_, local); }
    std::span<const XmlAttribute> attributes() const { return {attributes_.data(), attributeCount_}; }
    // The value of an attribute, or nullptr when the element lacks it.
    const std::string_view* attribute(Ns ns, std::string_view local) const;
    std::string_view text() const { return text_; }
    // The number of open elements; a start event counts its own element.
    std::size_t depth() const { return depth_; }
    // After a start event: consumes everything up to and including the matching end.
    void skipElement();
    // Appends the text of the current element's content and consumes its end.
    void readElementText(std::string& into);
    // The fast path for the many small elements of a data part (a worksheet's cells). When the
    // input continues, after white space, with a whole element named `local` in the default
    // namespace, that namespace being `ns`, in its plainest form (no prefixes, declarations,
    // references, comments or line breaks in it, children holding text only, within the limits of
    // FlatElement, all of it already buffered), consumes it, fills `out` and returns true: the
    // same element next() would have reported, with its end. Otherwise consumes nothing and
    // returns false, and next() reads on as usual. Views in `out` last until the next call.
    bool readFlatElement(Ns ns, std::string_view local, FlatElement& out);
    // The same for whatever element comes next, its name and its children's names prefixed or
    // not: prefixes resolve through the bindings in scope, as next() resolves them. Declarations
    // on the element or its children, and prefixes not bound yet, leave the element to next().
    bool readQualifiedFlatElement(QualifiedFlatElement& out);
    // For a caller that reads the plainest elements of its own vocabulary itself (a worksheet's
    // cells): the buffered input from the parser's position when an element of the default
    // namespace `ns` may start there, with room for two levels below it; empty otherwise. The
    // caller consumes what it took with passBuffered() and leaves anything it is not sure of to
    // readFlatElement() and next(), which then read on from the same position.
    std::string_view buffered(Ns ns) const;
    void passBuffered(std::size_t bytes) { pos_ += bytes; }
    // Opens an element whose start tag the caller passed itself, where buffered() gave room for
    // it: named `name` as written, with no namespace declaration among its attributes, so that
    // nothing changes in scope. It is then open as after next()'s start event, though no event
    // reports it.
    void openPlainElement(std::string_view name);
    // Closes the open element when the input at the parser's position is its end tag written
    // plainly, "</name>"; false otherwise, consuming nothing. No event reports it.
    bool closePlainElement();

    const std::string& part() const { return part_; }
    [[noreturn]] void fail(const std::string& problem) const;

private:
    struct Binding {
        std::string prefix;
        Ns ns;
        std::size_t depth;
    };
    struct PrefixSlot {
        std::uint64_t key = 0;  // the prefix's bytes
        std::uint8_t size = 0;
        Ns ns = kNoNamespace;
    };
    struct RawAttribute {
        std::size_t nameBegin, nameEnd, colon, valueBegin, valueEnd;
        bool plain;  // no reference or white space to replace: decoding would change nothing
    };

    bool refill(std::size_t tokenStart);
    Event parseMarkup();
    bool scanStartTag(std::size_t& cursor);
    void finishStartTag(std::size_t nameBegin, std::size_t nameEnd, std::size_t colon, bool selfClosing);
    Event parseEndTag();
    bool skipUntil(std::string_view terminator, std::size_t from, std::size_t& after);
    // Every start tag, end tag and prefixed attribute resolves a prefix, and a document's few
    // prefixes keep their bindings for the whole part: a cache of the prefixes met (of up to 8
    // bytes), emptied whenever a binding comes or goes, saves walking the bindings each time.
    // The prefix's bytes, the first in the lowest. Prefixes lie in buffer_: one load of eight
    // bytes, masked, where the buffer holds that many read bytes.
    std::uint64_t prefixKey(std::string_view prefix) const {
        const auto at = reinterpret_cast<std::uintptr_t>(prefix.data());
        const auto dataEnd = reinterpret_cast<std::uintptr_t>(buffer_.data() + end_);
        if (std::endian::native == std::endian::little && at + 8 <= dataEnd) {
            std::uint64_t word;
            std::memcpy(&word, prefix.data(), 8);
            return prefix.size() == 8 ? word : word & ((std::uint64_t{1} << (8 * prefix.size())) - 1);
        }
        std::uint64_t key = 0;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            key |= std::uint64_t{static_cast<unsigned char>(prefix[i])} << (8 * i);
        return key;
    }
    Ns resolve(std::string_view prefix, bool isAttribute) const {
        if (prefix.empty()) return isAttribute ? kNoNamespace : defaultNs_;
        if (prefix.size() <= 8) {
            const std::uint64_t key = prefixKey(prefix);
            for (std::size_t i = 0; i < prefixesCached_; ++i)
                if (prefixCache_[i].key == key && prefixCache_[i].size == prefix.size()) return prefixCache_[i].ns;
        }
        return resolveUncached(prefix);
    }
    Ns resolveUncached(std::string_view prefix) const;
    // readQualifiedFlatElement's steps: a name's namespace and local part, and a tag's
    // attributes; false where the one-step path leaves the input to next().
    bool passQualifiedName(const char*& at, const char* end, bool isAttribute, Ns& ns, std::string_view& local) const;
    template <std::size_t N>
    bool passQualifiedAttributes(const char*& at, const char* end, std::array<XmlAttribute, N>& into,
                                 std::size_t& count) const;
    // passQualifiedName through the name caches.
    bool passElementName(const char*& at, const char* end, Ns& ns, std::string_view& local) const;
    bool passAttributeName(const char*& at, const char* end, Ns& ns, std::string_view& local) const;
    void popElement();
    // The length of the open element's end tag at `at` when it is written plainly, "</name>";
    // 0 otherwise. An element must be open.
    std::size_t plainEndTagAt(std::size_t at) const;
    // A binding came or went: the caches of resolved names are emptied, the default namespace
    // looked up again.
    void bindingsChanged();
    std::size_t decode(char* begin, char* end, bool attribute);

    XmlInput& input_;
    const Vocabulary& vocabulary_;
    std::string part_;
    UninitializedBuffer<char> buffer_;  // bytes past end_ are never read
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::uint64_t consumedBefore_ = 0;  // bytes dropped from the buffer's front so far
    bool inputDone_ = false;
    bool started_ = false;
    bool rootClosed_ = false;
    bool pendingEnd_ = false;

    std::size_t depth_ = 0;
    std::string openNames_;  // qualified names of open elements, back to back
    std::vector<std::size_t> openNameStarts_;
    std::vector<Binding> bindings_;
    Ns defaultNs_ = kNoNamespace;  // the binding of the empty prefix in scope, kept current for speed
    mutable std::array<PrefixSlot, 8> prefixCache_{};  // resolve()'s, see there
    mutable std::size_t prefixesCached_ = 0;
    mutable std::size_t prefixesEvicted_ = 0;  // the slot a newcomer takes from a full cache, in turn
    // Qualified names met lately by the one-step path, whole ("office:value-type"), with what
    // they resolved to: a cell's few names come back on every cell, in the same order, and
    // comparing a 32-byte window with the name expected costs less than finding where the name
    // ends and resolving its prefix. Each slot remembers which came after it last time; a
    // newcomer takes the slots of a full cache in turn. Emptied whenever a binding comes or goes.
    class NameCache {
    public:
        // The cached name at `at`, when the byte after it is one `ends` accepts: its namespace
        // and local part, `at` moved past it. False when none is, and always near the buffer's end.
        template <class Ends>
        bool pass(const char*& at, const char* end, Ns& ns, std::string_view& local, Ends ends);
        // Caches the name that the full path just passed (from `name` to `nameEnd`).
        void add(const char* name, const char* nameEnd, Ns ns, std::string_view local);
        void clear() { cached_ = 0; }
        // The next name is a tag's first attribute.
        void startTag() { last_ = kTagStart; }

    private:
        static constexpr std::uint8_t kSlots = 8;
        static constexpr std::uint8_t kTagStart = kSlots;  // the "slot" before a tag's first attribute
        struct Slot {
            alignas(16) std::array<char, 32> bytes{};  // the qualified name, zeros after it
            std::uint32_t mask = 0;                    // a bit for each of its bytes
            std::uint8_t size = 0;
            std::uint8_t localAt = 0;  // where its local part starts
            Ns ns = kNoNamespace;
            bool starts(const char* at) const;
        };
        std::array<Slot, kSlots> slots_{};
        std::array<std::uint8_t, kSlots + 1> after_{};  // the slot that came next, by slot
        std::uint8_t last_ = kTagStart;                 // the slot of the name before
        std::uint8_t cached_ = 0;
        std::uint8_t evicted_ = 0;
    };
    mutable NameCache attributeNames_;
    mutable NameCache elementNames_;

    Ns ns_ = kNoNamespace;
    std::string_view local_;
    std::string_view text_;
    std::vector<XmlAttribute> attributes_;
    std::size_t attributeCount_ = 0;
    std::vector<RawAttribute> raw_;
};

// Walks the content of the element whose start event was just read, through its end: calls
// `onStart()` at every start of an element inside it. `onStart` may consume that element (skip
// it, read its text, walk it); whatever it leaves is walked into, so its children are reported
// in turn. A document cut short fails in next(), so the walk always ends at the element's end.
// With `onText`, also calls `onText()` at every run of text inside it.
template <class OnStart, class OnText>
void forEachStart(XmlPullParser& xml, OnStart&& onStart, OnText&& onText) {
    const std::size_t depth = xml.depth();
    for (;;) {
        const XmlPullParser::Event e = xml.next();
        if (e == XmlPullParser::Event::StartElement) onStart();
        else if (e == XmlPullParser::Event::Text) onText();
        else if (e == XmlPullParser::Event::EndElement && xml.depth() < depth) return;
    }
}
template <class OnStart>
void forEachStart(XmlPullParser& xml, OnStart&& onStart) {
    forEachStart(xml, onStart, [] {});
}

}  // namespace carrowind::engine::xml
