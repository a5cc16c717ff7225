// Our own walk over a received OSC datagram, made before oscpack sees it.
// oscpack trusts sizes it reads from the datagram: an element size of -4
// makes its bundle walk spin for ever, and a blob or argument that runs past
// the datagram is read past it. Every datagram is walked here whole first;
// one that fails is never handed to oscpack.
//
// Pure functions over bytes; any thread.
#pragma once
#include <cstddef>

// The deepest nesting of bundles a datagram may carry (the outermost bundle
// is depth 1).
constexpr int qel_osc_max_bundle_depth = 32;
// The most arguments one message may carry. No address takes more than a
// few (a TUIO "alive" list one per touch); a message of thousands only costs
// the frame that dispatches it.
constexpr size_t qel_osc_max_message_arguments = 256;

// Whether the bytes are one sound OSC packet: a message, or a bundle
// ("#bundle", a time tag, then elements of a positive size that is a
// multiple of four and fits in the rest of the bundle, each a sound packet,
// bundles nested at most qel_osc_max_bundle_depth deep). A message is an
// address string and, optionally, a type-tag string that begins with ','
// whose tags are known, whose arrays close, and whose arguments take exactly
// the bytes after it, at most qel_osc_max_message_arguments of them; strings
// end inside their message with zero padding to a multiple of four; blob
// sizes are not negative and fit in the message. When it is not, why (when
// given) names the first fault found. messages (when given) is set to the
// number of messages the packet carries at every depth (0 when not sound).
bool qel_osc_packet_is_sound(const char* bytes, size_t size, const char** why = nullptr, size_t* messages = nullptr);

// The size of the text an LZF stream unpacks to, walked without unpacking:
// 0 when a literal run or a back reference would read past the stream or
// reach before the text's start, or when the text would pass out_limit.
// lzf_decompress can then unpack it into a buffer of that size.
size_t qel_lzf_unpacked_size(const unsigned char* data, size_t size, size_t out_limit);
