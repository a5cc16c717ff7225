// The session description of one network stream: our own session lines
// around the media lines FFmpeg's "rtp" muxer writes (av_sdp_create).
#pragma once
#include <string>

// v=0, o=- <id> 1 IN IP4 <host_address>, s=Session streamed by Qelvaroth,
// i=Qelvaroth, t=0 0, a=type:broadcast, a=control:*, then the muxer's first
// "m=" line, c=IN IP4 <destination>/<ttl>, the muxer's "b=" lines (session
// or media level) and its other media lines, and a=control:track1. Lines end
// in CR LF. The muxer's own c= lines are left out: it writes the time to
// live only for multicast groups, and receivers of a unicast destination
// read the line the same way with it. Without an "m=" line the text holds
// the session lines only.
std::string qel_stream_sdp(const std::string& host_address, const std::string& destination, int ttl,
                           const std::string& muxer_sdp);
