// SPDX-License-Identifier: GPL-3.0-or-later
// The XDXF reader, streamed through expat: the dictionary's title and abbreviations, then each
// <ar> as one article. No DTD is read, no entity declared in the file is expanded.
#include "Input.h"
#include "Reader.h"
#include "ReaderText.h"
#include "TextDecode.h"

#include <expat.h>

#include <array>
#include <cstring>
#include <deque>
#include <unordered_map>

namespace Formats {

namespace {

// Turns an XDXF file into a queue of articles, pulled one at a time. Feed has the decoder fill
// expat's buffer, and expat calls back into Start, End and Text, which build either the file's
// title and abbreviations or the current article. Elements are told apart by the stack of open
// roles and by whether an article or the abbreviations are open. EndArticle queues each article,
// damaged or not, and Next feeds chunks until the queue holds one. The constructor reads up to the
// chunk with the first article, since labels are expanded from the abbreviations met before them.
constexpr std::size_t kChunk = std::size_t{64} << 10;
// The first bytes read for telling the encoding.
constexpr std::size_t kPeekBytes = 4096;
// Bounds of one article; one past them is counted and skipped, the rest of it read unheld.
constexpr std::size_t kMaxHeadwords = 1000;
constexpr std::size_t kMaxHeadwordBytes = 4096;
constexpr std::size_t kMaxArticleLines = 100000;
// Measured on the text coming in, key text and blanks included, plus one for each line break; see
// Held.
constexpr std::size_t kMaxArticleBytes = std::size_t{16} << 20;
// The title, the description and each abbreviation; and how many abbreviations.
constexpr std::size_t kMaxMetaBytes = std::size_t{64} << 10;
constexpr std::size_t kMaxAbbreviations = 100000;

// What an element is to the reader.
enum class Role : std::uint8_t {
    Other, // its text is read, the element itself means nothing here
    Xdxf,
    Article,
    Key,
    Optional,
    NotIndexed, // <nu>
    Def,
    Grammar,
    Label, // <abbr>, <abr>, <categ>
    Example,
    ExampleTranslation,
    Comment,
    Reference, // <kref>
    Media,     // <rref>: left out
    Break,     // <br/>
    Title,
    FullTitle,
    Description,
    Abbreviations,
    AbbreviationDef,
    AbbreviationKey,
    AbbreviationValue,
    Skipped, // meta elements whose text is not wanted
};

// The same name has different roles by place: "k" is a headword in an article, an abbreviation's
// key among the abbreviations, and Skipped elsewhere.
Role RoleOf(std::string_view name, bool inArticle, bool inAbbreviations)
{
    if (inArticle) {
        static const std::array<std::pair<std::string_view, Role>, 14> roles = {{
            {"k", Role::Key},
            {"opt", Role::Optional},
            {"nu", Role::NotIndexed},
            {"def", Role::Def},
            {"gr", Role::Grammar},
            {"abbr", Role::Label},
            {"abr", Role::Label},
            {"categ", Role::Label},
            {"ex", Role::Example},
            {"ex_tran", Role::ExampleTranslation},
            {"co", Role::Comment},
            {"kref", Role::Reference},
            {"rref", Role::Media},
            {"br", Role::Break},
        }};
        for (const auto& [known, role] : roles)
            if (name == known)
                return role;
        // An <ar> inside an article does nothing in Start and End, so its text joins the outer
        // article.
        return name == "ar" ? Role::Article : Role::Other;
    }
    if (inAbbreviations) {
        if (name == "abbr_def" || name == "abr_def")
            return Role::AbbreviationDef;
        if (name == "abbr_k" || name == "k")
            return Role::AbbreviationKey;
        if (name == "abbr_v" || name == "v")
            return Role::AbbreviationValue;
        return Role::Other;
    }
    if (name == "ar")
        return Role::Article;
    if (name == "xdxf")
        return Role::Xdxf;
    if (name == "title")
        return Role::Title;
    if (name == "full_title" || name == "full_name")
        return Role::FullTitle;
    if (name == "description")
        return Role::Description;
    if (name == "abbreviations")
        return Role::Abbreviations;
    return Role::Skipped;
}

// Start marks text with this kind and End compares the last span with it, so both have to use the
// one mapping.
SpanKind KindOf(Role role)
{
    switch (role) {
    case Role::Grammar:
        return SpanKind::Grammar;
    case Role::Label:
        return SpanKind::Label;
    case Role::Example:
        return SpanKind::Example;
    case Role::Comment:
        return SpanKind::Comment;
    case Role::Reference:
        return SpanKind::Reference;
    default:
        return SpanKind::Text;
    }
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The encoding of an XML file from its first bytes: a byte order mark or UTF-16's zero bytes,
// else the encoding its declaration names (<?xml … encoding="windows-1251"?>), else UTF-8.
TextEncoding XmlEncoding(std::string_view first, const std::string& file)
{
    TextEncoding sniffed = SniffEncoding(first);
    if (sniffed.form != TextForm::Utf8 || sniffed.bom || !first.starts_with("<?xml"))
        return sniffed;
    // With no "?>" in the bytes peeked, find gives npos and substr takes all of them.
    const std::string_view declaration = first.substr(0, first.find("?>"));
    const std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return sniffed;
    const std::size_t open = declaration.find_first_of("\"'", at);
    if (open == std::string_view::npos)
        return sniffed;
    // The closing quote must be the same character as the opening one, as XML allows either kind.
    const std::size_t close = declaration.find(declaration[open], open + 1);
    if (close == std::string_view::npos)
        return sniffed;
    const TextEncoding named =
        NamedEncoding(declaration.substr(open + 1, close - open - 1), file, "line 1");
    // UTF-16 named over bytes that are not is UTF-8 named wrongly.
    return named.form == TextForm::CodePage ? named : sniffed;
}

// The attribute name's value in expat's list of attributes, or nullptr.
const char* Attribute(const XML_Char** attributes, const char* name)
{
    // expat gives names and values by turns, ended by a null pointer, so names are at the even
    // places.
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2)
        if (std::strcmp(attributes[i], name) == 0)
            return attributes[i + 1];
    return nullptr;
}

// The parser holds the address of this object as its user data, so a reader must stay where it was
// built. Handlers run only inside Feed's call to XML_ParseBuffer. The members from inArticle_ down
// belong to the current article and mean nothing between articles.
class XdxfReader final : public Reader
{
public:
    explicit XdxfReader(const std::filesystem::path& path);

    bool Next(Article& article) override;
    const SourceInfo& Info() const override { return info_; }
    std::uint64_t BytesRead() const override { return source_->FileRead(); }
    std::uint64_t BytesTotal() const override { return source_->FileSize(); }
    const Tally& Dropped() const override;

private:
    // expat's handlers, each passing on to the reader.
    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes);
    static void XMLCALL OnEnd(void* self, const XML_Char* name);
    static void XMLCALL OnText(void* self, const XML_Char* text, int length);
    static void XMLCALL OnEntityDecl(void* self, const XML_Char*, int, const XML_Char*, int,
                                     const XML_Char*, const XML_Char*, const XML_Char*,
                                     const XML_Char*);
    static void XMLCALL OnSkippedEntity(void* self, const XML_Char*, int);
    static int XMLCALL OnExternalEntity(XML_Parser, const XML_Char*, const XML_Char*,
                                        const XML_Char*, const XML_Char*);

    void Start(std::string_view name, const XML_Char** attributes);
    void End();
    void Text(std::string_view text);
    void Stop(std::string reason);
    bool Feed();
    std::string Place() const;

    // The article being read.
    void BeginArticle(const XML_Char** attributes);
    void EndArticle();
    void BodyText(std::string_view text);
    void FlushSpace();
    void BreakLine(bool sense);
    bool Held(std::size_t bytes);
    SpanKind CurrentKind() const;
    void Damage(std::string why);

    // Stands before source_ because members are initialized in the order of declaration and
    // source_'s initializer passes name_ to XmlEncoding.
    std::string name_;
    std::unique_ptr<TextDecoder> source_;
    struct FreeParser
    {
        void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
    };
    // Freed also when the constructor throws, reading the head of the file.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, FreeParser> parser_;
    SourceInfo info_;
    // Mutable because Dropped(), which is const, lets the decoder add its count of replaced bytes.
    mutable Tally dropped_;
    std::string stopped_; // why a handler stopped the parser
    // Set once the decoder gives no more bytes; the parser has then had its final call and must
    // not be fed again.
    bool ended_ = false;
    // A queue, since one chunk of 64 KiB can finish many short articles.
    std::deque<Article> ready_;

    std::vector<Role> roles_; // of the elements open now
    bool visual_ = true;      // the file's format; an article may have its own
    std::string title_;
    std::string fullTitle_;
    std::string* meta_ = nullptr; // the meta text being read
    // The size of roles_ with the meta element itself on it, by which End knows its closing tag
    // from those of elements inside it.
    std::size_t metaDepth_ = 0;
    bool inAbbreviations_ = false;
    std::vector<std::string> abbreviationKeys_;
    std::string abbreviationValue_;
    std::unordered_map<std::string, std::string> abbreviations_;

    bool inArticle_ = false;
    std::size_t articleDepth_ = 0;
    bool articleVisual_ = true;
    Article article_;
    ReaderText::BodyWriter body_;
    ReaderText::HeadwordBuilder key_;
    std::size_t keyDepth_ = 0;
    std::size_t notIndexedDepth_ = 0;
    std::size_t mediaDepth_ = 0;
    int defDepth_ = 0;
    std::vector<SpanKind> kinds_; // of the open elements that mark their text
    bool space_ = false;          // blanks seen and not yet written
    std::size_t heldBytes_ = 0;
    bool skipping_ = false; // the article is damaged: the rest of it is read past
};

XdxfReader::XdxfReader(const std::filesystem::path& path)
    : name_(PathText(path)), source_(std::make_unique<TextDecoder>(
                                 OpenSource(path), XmlEncoding(Peek(path, kPeekBytes), name_)))
{
    // The text reaches expat as UTF-8 whatever the file's encoding, which the decoder read.
    parser_.reset(XML_ParserCreate("UTF-8"));
    if (parser_ == nullptr)
        throw FormatError(name_, "", "out of memory");
    XML_SetUserData(parser_.get(), this);
    XML_SetElementHandler(parser_.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser_.get(), OnText);
    XML_SetEntityDeclHandler(parser_.get(), OnEntityDecl);
    XML_SetSkippedEntityHandler(parser_.get(), OnSkippedEntity);
    XML_SetExternalEntityRefHandler(parser_.get(), OnExternalEntity);
    XML_SetParamEntityParsing(parser_.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    info_.format = "xdxf";
    // The head of the file, up to its first article, for the title and the abbreviations.
    while (ready_.empty() && !inArticle_ && Feed()) {
    }
    // The name is settled here: <title> goes before <full_title> or <full_name>, and the file's
    // own name is the last resort. A title met in a later chunk does not change it.
    info_.name = !title_.empty() ? title_ : fullTitle_;
    if (info_.name.empty())
        info_.name = ReaderText::StemOf(path, {".xdxf.dz", ".xdxf"});
}

void XdxfReader::OnStart(void* self, const XML_Char* name, const XML_Char** attributes)
{
    static_cast<XdxfReader*>(self)->Start(name, attributes);
}

void XdxfReader::OnEnd(void* self, const XML_Char* /*name*/)
{
    static_cast<XdxfReader*>(self)->End();
}

void XdxfReader::OnText(void* self, const XML_Char* text, int length)
{
    static_cast<XdxfReader*>(self)->Text(std::string_view(text, static_cast<std::size_t>(length)));
}

void XdxfReader::OnEntityDecl(void* self, const XML_Char* name, int, const XML_Char*, int,
                              const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
{
    // The declaration alone refuses the file, even if the entity is never used, so no text can
    // grow by expansion.
    static_cast<XdxfReader*>(self)->Stop("the entity \"" + std::string(name) +
                                         "\" is declared: entities of a file are not read");
}

void XdxfReader::OnSkippedEntity(void* self, const XML_Char* /*name*/, int /*parameter*/)
{
    // Such a reference can come here when the DOCTYPE names an external subset, which is not read.
    // The text goes on without it and the tally records it.
    static_cast<XdxfReader*>(self)->dropped_.Add("entities left out");
}

int XdxfReader::OnExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                 const XML_Char*)
{
    // This is zero, by which expat takes the entity as failed and ends the parse with an error.
    return XML_STATUS_ERROR; // never fetched
}

void XdxfReader::Stop(std::string reason)
{
    // The first reason is kept, as expat may still make a few calls after being stopped.
    if (stopped_.empty())
        stopped_ = std::move(reason);
    // XML_FALSE means the parse cannot be resumed: XML_ParseBuffer returns XML_ERROR_ABORTED, and
    // Feed throws the reason once expat's own C code has returned.
    XML_StopParser(parser_.get(), XML_FALSE);
}

const Tally& XdxfReader::Dropped() const
{
    source_->CountReplaced(dropped_);
    return dropped_;
}

std::string XdxfReader::Place() const
{
    // The line of the event being handled; in BeginArticle that is the line of the <ar> tag.
    return "line " + std::to_string(XML_GetCurrentLineNumber(parser_.get()));
}

bool XdxfReader::Feed()
{
    if (ended_)
        return false;
    // The decoder writes straight into expat's own buffer, which saves a copy. XML_ParseBuffer
    // must follow before another buffer is asked for.
    void* buffer = XML_GetBuffer(parser_.get(), static_cast<int>(kChunk));
    if (buffer == nullptr)
        throw FormatError(name_, Place(), "out of memory");
    const std::size_t n = source_->Read(static_cast<char*>(buffer), kChunk);
    // Set before parsing because the last, empty call has to be marked final: only then does expat
    // report elements left open.
    ended_ = n == 0;
    if (XML_ParseBuffer(parser_.get(), static_cast<int>(n), ended_ ? XML_TRUE : XML_FALSE) ==
        XML_STATUS_ERROR) {
        const XML_Error code = XML_GetErrorCode(parser_.get());
        std::string reason = code == XML_ERROR_ABORTED && !stopped_.empty()
                                 ? stopped_
                                 : std::string(XML_ErrorString(code));
        // expat reports a file cut off between tags as having no element, which says little, so
        // the open article is named too.
        if (code == XML_ERROR_NO_ELEMENTS && inArticle_)
            reason = "the file ends inside an article (" + reason + ")";
        throw FormatError(name_, Place(), reason);
    }
    return !ended_;
}

bool XdxfReader::Next(Article& article)
{
    // One chunk may finish no article, as when an article is longer than a chunk, hence the loop.
    // The second look at ready_ keeps what the final call, which returns false, may still have
    // queued.
    while (ready_.empty())
        if (!Feed() && ready_.empty())
            return false;
    article = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

void XdxfReader::Start(std::string_view name, const XML_Char** attributes)
{
    const Role role = RoleOf(name, inArticle_, inAbbreviations_);
    // Pushed for every element, also while skipping, because End finds the end of an article by
    // the depth of this stack alone.
    roles_.push_back(role);
    if (inArticle_) {
        if (skipping_)
            return;
        switch (role) {
        case Role::Key:
            // Only the outermost <k> starts a headword; one nested in it adds its text to the same
            // headword.
            if (keyDepth_++ == 0)
                key_.Clear();
            break;
        case Role::Optional:
            // Outside a headword <opt> has no effect and its text goes to the body like any other.
            if (keyDepth_ > 0)
                key_.OpenOptional("(");
            break;
        case Role::NotIndexed:
            ++notIndexedDepth_;
            break;
        case Role::Def:
            // Raised before the break so that the new line already has the new depth: 1 in a first
            // <def>, 2 in one nested in it.
            ++defDepth_;
            BreakLine(true);
            break;
        case Role::Break:
            BreakLine(false);
            break;
        case Role::Media:
            ++mediaDepth_;
            break;
        case Role::ExampleTranslation:
            // The blanks around the dash go through the same collapsing as the text, so a blank
            // already waiting before it is not doubled.
            if (keyDepth_ == 0)
                BodyText(" — ");
            break;
        case Role::Grammar:
        case Role::Label:
        case Role::Example:
        case Role::Comment:
        case Role::Reference:
            // The waiting blank is written before the new kind is pushed, so in "a
            // <abbr>n.</abbr>" it belongs to the text around the label and not to the label.
            FlushSpace();
            kinds_.push_back(KindOf(role));
            body_.CloseSpan();
            break;
        default:
            break;
        }
        return;
    }
    switch (role) {
    case Role::Xdxf:
        // Any format but "logical", or none at all, leaves the file visual.
        if (const char* format = Attribute(attributes, "format"))
            visual_ = std::strcmp(format, "logical") != 0;
        break;
    case Role::Article:
        BeginArticle(attributes);
        break;
    case Role::Title:
    case Role::FullTitle:
    case Role::Description:
        // A meta element inside another does not take over: its text is added to the outer one. A
        // later <title> that stands alone clears and replaces the earlier.
        if (meta_ == nullptr) {
            meta_ = role == Role::Title       ? &title_
                    : role == Role::FullTitle ? &fullTitle_
                                              : &info_.description;
            meta_->clear();
            metaDepth_ = roles_.size();
        }
        break;
    case Role::Abbreviations:
        inAbbreviations_ = true;
        break;
    case Role::AbbreviationDef:
        // One definition may have several keys for one value, so both are gathered from here and
        // stored when the element closes.
        abbreviationKeys_.clear();
        abbreviationValue_.clear();
        break;
    case Role::AbbreviationKey:
        abbreviationKeys_.emplace_back();
        break;
    default:
        break;
    }
}

void XdxfReader::End()
{
    // The tag's name is not needed: expat rejects tags that do not match, so the top of the stack
    // is the element being closed.
    const Role role = roles_.back();
    roles_.pop_back();
    if (inArticle_) {
        // The role is already popped, hence the 1: for <xdxf><ar> articleDepth_ is 2 and the size
        // here is 1. This goes before the test of skipping_, or a damaged article would never end.
        if (roles_.size() + 1 == articleDepth_) {
            EndArticle();
            return;
        }
        // Within an article skipping_ is never unset, so each decrement below belongs to an
        // element that Start counted.
        if (skipping_)
            return;
        switch (role) {
        case Role::Key:
            if (--keyDepth_ == 0) {
                // Tested before adding: the 1000th headword is kept, and the next <k> to close
                // damages the article.
                if (article_.headwords.size() == kMaxHeadwords) {
                    Damage("more than " + std::to_string(kMaxHeadwords) + " headwords");
                    break;
                }
                Headword headword;
                // False only adds to the tally; the headword is still used with the keys it has.
                if (!key_.Finish(headword))
                    dropped_.Add("optional parts past 32 variants not expanded");
                if (headword.shown.size() > kMaxHeadwordBytes)
                    Damage("a headword longer than " + std::to_string(kMaxHeadwordBytes) +
                           " bytes");
                else if (!headword.keys.empty())
                    article_.headwords.push_back(std::move(headword));
            }
            break;
        case Role::Optional:
            if (keyDepth_ > 0)
                key_.CloseOptional(")");
            break;
        case Role::NotIndexed:
            --notIndexedDepth_;
            break;
        case Role::Def:
            // Lowered before the break, so text after </def> stands at the depth of the element
            // around it.
            --defDepth_;
            BreakLine(false);
            break;
        case Role::Media:
            // Counted once for the outermost <rref>, however many are nested in it.
            if (--mediaDepth_ == 0)
                dropped_.Add("media dropped");
            break;
        case Role::Grammar:
        case Role::Label:
        case Role::Example:
        case Role::Comment:
        case Role::Reference:
            // A blank at the end of the element is still waiting here, so it will be written under
            // the kind around it.
            kinds_.pop_back();
            // An empty element wrote no span, so the last one may be older or absent; the test of
            // its kind keeps a span of another kind from being changed.
            if (Span* span = body_.LastSpan(); span != nullptr && span->kind == KindOf(role)) {
                if (role == Role::Label || role == Role::Reference)
                    span->text = std::string(ReaderText::Trim(span->text));
                if (role == Role::Label) {
                    // The label is trimmed first, as the keys were collapsed when stored. With
                    // "n." defined as "noun", the label "n." keeps its text and gets "noun" as its
                    // expansion.
                    const auto found = abbreviations_.find(span->text);
                    if (found != abbreviations_.end())
                        span->expanded = found->second;
                }
            }
            body_.CloseSpan();
            break;
        default:
            break;
        }
        return;
    }
    if (meta_ != nullptr && roles_.size() + 1 == metaDepth_) {
        *meta_ = std::string(ReaderText::Trim(ReaderText::CollapseSpaces(*meta_)));
        meta_ = nullptr;
    }
    switch (role) {
    case Role::Abbreviations:
        inAbbreviations_ = false;
        break;
    case Role::AbbreviationDef: {
        const std::string value = ReaderText::CollapseSpaces(abbreviationValue_);
        for (const std::string& key : abbreviationKeys_) {
            if (abbreviations_.size() >= kMaxAbbreviations) {
                dropped_.Add("abbreviations past " + std::to_string(kMaxAbbreviations) +
                             " not read");
                break;
            }
            // emplace leaves an existing key alone, so the first definition of an abbreviation
            // wins.
            abbreviations_.emplace(ReaderText::CollapseSpaces(key), value);
        }
        break;
    }
    default:
        break;
    }
}

// expat may cut one run of text into several calls, so each branch adds to what it has and none
// takes a call for a whole text.
void XdxfReader::Text(std::string_view text)
{
    if (inArticle_) {
        if (skipping_ || mediaDepth_ > 0)
            return;
        if (keyDepth_ > 0) {
            // Text in <nu> belongs to the headword as shown and is passed apart from the text that
            // makes its keys.
            if (notIndexedDepth_ > 0)
                key_.ShownOnly(text);
            else
                key_.Text(text);
            // The result is not needed: past the bound, Damage has set skipping_ and the next call
            // returns at once.
            Held(text.size());
            return;
        }
        BodyText(text);
        return;
    }
    if (meta_ != nullptr) {
        // A piece that would pass the bound is left out whole.
        if (meta_->size() + text.size() <= kMaxMetaBytes)
            meta_->append(text);
        return;
    }
    if (inAbbreviations_ && !roles_.empty()) {
        std::string* into = nullptr;
        // The innermost open element must itself be the key or the value, so blanks between the
        // tags and text in elements inside them are not taken.
        if (roles_.back() == Role::AbbreviationKey && !abbreviationKeys_.empty())
            into = &abbreviationKeys_.back();
        else if (roles_.back() == Role::AbbreviationValue)
            into = &abbreviationValue_;
        if (into != nullptr && into->size() + text.size() <= kMaxMetaBytes)
            into->append(text);
    }
}

void XdxfReader::BeginArticle(const XML_Char** attributes)
{
    inArticle_ = true;
    // Start has already pushed the <ar>, so its own level is counted.
    articleDepth_ = roles_.size();
    articleVisual_ = visual_;
    // The article's own "f" overrides the file's format: "l" and "logical" are logical, any other
    // value is visual.
    if (const char* format = Attribute(attributes, "f"))
        articleVisual_ = std::strcmp(format, "l") != 0 && std::strcmp(format, "logical") != 0;
    article_ = Article();
    article_.place = Place();
    // Begun again for each article, after article_ is replaced, so that the writer fills the new
    // body.
    body_.Begin(article_.body);
    // Damage in the middle of an element leaves these above zero, since End no longer counts down;
    // without the reset the next article would begin as if inside a key or media.
    keyDepth_ = notIndexedDepth_ = mediaDepth_ = 0;
    defDepth_ = 0;
    kinds_.clear();
    space_ = false;
    heldBytes_ = 0;
    skipping_ = false;
}

void XdxfReader::EndArticle()
{
    inArticle_ = false;
    body_.End();
    // Damage found while reading goes before these two checks, and a missing headword before a
    // missing text.
    if (article_.damage.empty() && article_.headwords.empty())
        article_.damage = "no headword to index";
    if (article_.damage.empty() && article_.body.empty())
        article_.damage = "no text under the headword";
    if (!article_.damage.empty())
        article_.body.clear();
    // Damaged articles are queued too, with their place and reason but no body, so the caller can
    // report them.
    ready_.push_back(std::move(article_));
}

void XdxfReader::Damage(std::string why)
{
    // The first cause is the one kept.
    if (article_.damage.empty())
        article_.damage = std::move(why);
    skipping_ = true;
    article_.body.clear();
    // The body was just cleared, so the writer starts afresh on it and holds to no line that is
    // gone.
    body_.Begin(article_.body);
}

// Counts bytes held for the article; false, and the article damaged, past its bound.
bool XdxfReader::Held(std::size_t bytes)
{
    heldBytes_ += bytes;
    // Both bounds are inclusive: 16 MiB exactly, or 100000 lines, still pass. If both are
    // exceeded, the bytes give the reason.
    if (heldBytes_ <= kMaxArticleBytes && body_.Lines() <= kMaxArticleLines)
        return true;
    Damage(heldBytes_ > kMaxArticleBytes
               ? "an article of more than " + std::to_string(kMaxArticleBytes >> 20) + " MiB"
               : "an article of more than " + std::to_string(kMaxArticleLines) + " lines");
    return false;
}

SpanKind XdxfReader::CurrentKind() const
{
    return kinds_.empty() ? SpanKind::Text : kinds_.back();
}

void XdxfReader::FlushSpace()
{
    // Written only when a word or a marked element follows, so the blanks at the end of a line are
    // never stored.
    if (space_ && body_.HasLine())
        body_.Append(CurrentKind(), " ");
    space_ = false;
}

void XdxfReader::BreakLine(bool sense)
{
    body_.NewLine(defDepth_, sense);
    space_ = false;
    // Charged like a byte so that a long run of breaks without text also reaches the bounds. The
    // callers do nothing more after this, so the result is not needed.
    Held(1);
}

// Body text, its blanks collapsed; in the visual format a line break begins a new line.
void XdxfReader::BodyText(std::string_view text)
{
    // The whole piece is charged before any of it is written, its blanks included, though they may
    // be collapsed.
    if (!Held(text.size()))
        return;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (IsSpace(c)) {
            if (c == '\n' && articleVisual_) {
                body_.NewLine(defDepth_, false);
                space_ = false;
                // Damage has emptied the body by then; going on would fill it again from the rest
                // of this piece.
                if (!Held(1))
                    return;
            } else {
                // Only noted, and kept between calls: "a " followed by " b" gives "a b", while a
                // word cut in two by expat is joined without a blank.
                space_ = true;
            }
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && !IsSpace(text[j]))
            ++j;
        // The first word of an article has no line yet, and one is opened at the current depth.
        if (!body_.HasLine())
            body_.NewLine(defDepth_, false);
        FlushSpace();
        body_.Append(CurrentKind(), text.substr(i, j - i));
        i = j;
    }
}

} // namespace

std::unique_ptr<Reader> OpenXdxf(const std::filesystem::path& path)
{
    // The constructor already reads the head of the file, so a file that is not XML is refused
    // here and not at the first Next.
    return std::make_unique<XdxfReader>(path);
}

} // namespace Formats
