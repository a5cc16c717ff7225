// Precompiled header: the toolkit headers that nearly every file pulls in.
// GLEW must come before any other GL header, the GL canvas included.
#pragma once
#ifdef __cplusplus
#include <GL/glew.h>
#include <wx/wx.h>
#include <wx/glcanvas.h>
#include <string>
#include <vector>
#include <map>
#include <memory>
#include <mutex>
#endif
