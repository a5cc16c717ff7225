/*
 * Reads TinyXML attributes as numbers or text, giving 0 or an empty string for a null element or a
 * missing attribute. Both number readers go through one parser that saturates at 64 bits. The int
 * reader then clamps again, so 3000000000 becomes INT_MAX.
 */
#include "keystone/qel_dmx_attributes.h"

#include <climits>
#include <tinyxml.h>

int64_t qel_leading_int64(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Accumulate as a negative number: its range holds INT64_MIN.
    int64_t value = 0;
    bool saturated = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        if (saturated)
            continue;
        // Tested before multiplying, as signed overflow is undefined. At -922337203685477580 a
        // further 8 still fits and gives INT64_MIN, while a 9 saturates.
        if (value < (INT64_MIN + digit) / 10) {
            saturated = true;
            value = INT64_MIN;
            continue;
        }
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // INT64_MIN has no positive counterpart.
    return value == INT64_MIN ? INT64_MAX : -value;
}

int64_t qel_int64_attribute(const TiXmlElement* e, const char* name, bool* present)
{
    const char* text = e ? e->Attribute(name) : nullptr;
    if (present)
        *present = text != nullptr;
    return qel_leading_int64(text);
}

int qel_int_attribute(const TiXmlElement* e, const char* name)
{
    const int64_t v = qel_int64_attribute(e, name);
    if (v < INT_MIN)
        return INT_MIN;
    if (v > INT_MAX)
        return INT_MAX;
    return static_cast<int>(v);
}

std::string qel_text_attribute(const TiXmlElement* e, const char* name)
{
    const char* text = e ? e->Attribute(name) : nullptr;
    return text ? std::string(text) : std::string();
}
