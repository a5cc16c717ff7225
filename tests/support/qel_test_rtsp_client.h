// Runs tests/support/qel_rtsp_client.py against an RTSP responder and
// returns what it printed (see the script for the modes and the output).
#pragma once
#include <chrono>
#include <string>
#include <vector>

std::string qel_rtsp_client_run(const std::string& address, int port, const std::vector<std::string>& args,
                                std::chrono::milliseconds timeout = std::chrono::seconds(20));
