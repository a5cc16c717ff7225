// The session description of one network stream: our own session lines
// around the media lines FFmpeg's "rtp" muxer writes (av_sdp_create).
#pragma once
#include <string>

// v=0, o=- <id> 1 IN IP4 <host_address>, s=Session streamed by Qelvaroth,
// i=Qelvaroth, t=0 0, a=type:broadcast, a=control:*, then the muxer's media
// section (its "m=" line and what follows it, with the muxer's session-level
// "c=" and "b=" lines moved below "m="), and a=control:track1. Lines end in
// CR LF. Session-level lines of the muxer other than c= and b= are dropped.
std::string qel_stream_sdp(const std::string& host_address, const std::string& muxer_sdp);
