// Helpers shared by everything that reads or writes XML through TinyXML:
// crash-safe saving and locale-independent number text.
#ifndef QEL_XML_H
#define QEL_XML_H

#include <string>

class TiXmlDocument;
class TiXmlElement;
class TiXmlAttribute;

// Writes the document to the file named by its own value (doc.Value()).
bool qel_save_document(const TiXmlDocument& doc);

// Writes the document to `path`. The text is what TiXmlDocument::SaveFile
// would write (no byte-order mark), but it goes to a temporary file in the
// same folder that is renamed over the target only once it is completely on
// disk, so a failed save never leaves a truncated file behind. Returns false
// on any error; the previous file is then untouched and no temporary remains.
bool qel_save_document(const TiXmlDocument& doc, const std::string& path);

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
