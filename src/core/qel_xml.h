// Helpers shared by everything that reads or writes XML through TinyXML:
// crash-safe saving and locale-independent number text.
#ifndef QEL_XML_H
#define QEL_XML_H

#include <string>

class TiXmlDocument;
class TiXmlElement;
class TiXmlAttribute;

#include <cstddef>

// Writes the document to the file named by its own value (doc.Value()).
bool qel_save_document(const TiXmlDocument& doc);

// Writes the document to `path`. The text is what TiXmlDocument::SaveFile
// would write (no byte-order mark), except that the declaration always names
// UTF-8 and any byte that is not part of valid UTF-8 is written as the
// Latin-1 character it stands for, so the file always matches its
// declaration (version "1.0", and standalone only when "yes" or "no"). The text goes to a temporary file in the folder of the real
// file (a symbolic link is followed and its target replaced) that is renamed
// over it only once it is completely on disk, so a failed save never leaves
// a truncated file behind; the replacement keeps the old file's permission
// bits. A file the user may not write is not replaced. Temporaries left by an
// interrupted earlier save of the same file are removed first.
// Returns false on any error, with a one-line reason in `problem` when given;
// the previous file is then untouched and no temporary remains.
bool qel_save_document(const TiXmlDocument& doc, const std::string& path);
bool qel_save_document(const TiXmlDocument& doc, const std::string& path, std::string* problem);

// The text that qel_save_document writes for `doc`.
std::string qel_document_text(const TiXmlDocument& doc);

// Writes `text` to `path` exactly as qel_save_document writes a document's
// text: links followed, a temporary renamed over the target once it is on
// disk, leftovers of an interrupted save removed, the folder synced. With
// `mode` >= 0 the file gets these permission bits instead of the old file's
// (set before any byte is written).
bool qel_save_text(const std::string& path, const std::string& text, std::string* problem, int mode = -1);

// The same for any bytes (a picture, an archive made in memory): every file
// a person keeps is written through here or qel_save_text, so a full disk or
// a kill part-way leaves the previous file byte for byte and nothing beside
// it. The reason names the file.
bool qel_save_bytes(const std::string& path, const void* data, size_t size, std::string* problem, int mode = -1);

// The same steps for a file that must not exist yet (a screenshot): it is
// put in place only where no file, folder or link has the name, and never
// replaces one.
bool qel_save_new_file(const std::string& path, const void* data, size_t size, std::string* problem);

// How loading a document from a file ended.
enum class qel_load_status {
    loaded,
    missing,    // no file at the path
    unreadable, // the file exists but could not be read (permissions, a folder)
    damaged,    // read, but not a well-formed document (an empty file among them)
    not_xml,    // read, but text or bytes of another kind: not one element, comment or declaration
    too_deep,   // its elements nest deeper than qel_xml_depth_limit
};

// The deepest nesting of elements that a document may have. TinyXML parses
// by recursion, one call per level, and its time grows faster than the
// depth; the program's own files nest less than a dozen levels.
constexpr size_t qel_xml_depth_limit = 256;

// How deep the elements of an XML text nest, as TinyXML's parser would nest
// them while reading the first `size` bytes (up to a NUL byte) of UTF-8
// text: the level of the deepest element, the outermost being 1. Comments,
// CDATA sections, declarations, processing instructions and other "<!" or
// "<?" constructs, end tags, quoted attribute values and character
// references are stepped over where the parser steps over them, so a "<"
// inside them opens nothing; an unterminated construct runs to the end of
// the text. One pass, no recursion. The walk never answers less than the
// depth the parser reaches, so a text within the limit here cannot take the
// parser deeper.
size_t qel_xml_depth(const char* text, size_t size);

// Loads the file at `path` into `doc` (cleared first; its value becomes the
// path, so qel_save_document(doc) writes back there). Every XML file the
// program reads goes through here rather than TiXmlDocument::LoadFile, which
// lets the parser run past the end of its buffer on some damaged files. The
// text is brought to UTF-8 first (see qel_parse_document). On anything but
// `loaded`, `problem` (when given) receives the cause in one line: the
// system's error text, or the parser's with the row of the fault.
qel_load_status qel_load_document(TiXmlDocument& doc, const std::string& path,
                                  std::string* problem = nullptr);

// Why the file at `path` is no document whose root element is `root` (any
// root when null): the loader's problem, or `wrong_root` (also for a file
// that holds no XML at all); empty when it is one. A check before a
// load: a file that passes here also passes a loader that looks for the
// first element of that name.
std::string qel_document_problem(const std::string& path, const char* root, const std::string& wrong_root);

// Parses `size` bytes (which need not end in a NUL) into `doc`: line ends
// become "\n" as a file load makes them, a file declared in another encoding
// is converted to UTF-8, bytes that are not valid UTF-8 are taken as Latin-1,
// and the parser works on a copy padded with NUL bytes. A text that nests
// deeper than qel_xml_depth_limit is refused before the parser sees it. A
// declaration found is changed to name UTF-8. False when the document is not
// well-formed.
bool qel_parse_document(TiXmlDocument& doc, const char* data, size_t size);

// As above, telling how it ended: loaded, damaged, not_xml or too_deep, with
// the cause in one line in `problem` (when given) on anything but loaded.
qel_load_status qel_parse_document(TiXmlDocument& doc, const char* data, size_t size, std::string* problem);

// The reason a loader of one kind of file gives: for a file that holds no
// XML at all, `not_this_kind` ("not a playlist file") followed by the cause
// in brackets; otherwise the cause alone.
std::string qel_load_reason(qel_load_status status, const std::string& problem, const std::string& not_this_kind);

// `text` with every byte that is not part of a valid UTF-8 sequence replaced
// by the UTF-8 form of the Latin-1 character of that byte; valid UTF-8 comes
// back unchanged.
std::string qel_to_utf8(const std::string& text);

// Whether `name` can stand as an element or attribute name in a file that
// this program and other XML readers both accept.
bool qel_is_xml_name(const std::string& name);

// `name` itself when it is a valid name (or empty); otherwise a valid name
// made from it: "_" followed by the text, with every byte other than an ASCII
// letter, digit, "_" or "." written as "-" and two upper-case hex digits
// ("1abc" gives "_1abc", "my key" gives "_my-20key"). Distinct texts give
// distinct names.
std::string qel_xml_name(const std::string& name);

// Text of a double as printf "%g" would give it in the "C" locale
// (6 significant digits, general notation), whatever the process locale is.
std::string qel_format_double(double v);

// Sets (or creates) attribute `name` of `e` to qel_format_double(v).
void writeDoubleAttribute(TiXmlElement* e, const char* name, double v);

// Sets the value text of an existing attribute to qel_format_double(v).
void setAttributeDouble(TiXmlAttribute* a, double v);

// Returns the text of attribute `name`, or nullptr when it is missing.
// When `out` is non-null it also receives the number read from the text:
//  - missing attribute: 0
//  - empty or all-blank text: *out is left unchanged
//  - otherwise the longest leading decimal floating-point number (leading
//    white space skipped, the rest ignored; a comma ends the number), or 0
//    when the text does not begin with a number.
const char* readDoubleAttribute(const TiXmlElement* e, const char* name, double* out);

// Outcome of qel_parse_double_prefix.
enum class qel_number_text { number, not_a_number, blank };

// The number rule of readDoubleAttribute, for other readers of stored text.
// `out` is written only when the result is qel_number_text::number.
qel_number_text qel_parse_double_prefix(const char* text, double* out);

#endif
