/*
 * Gives a text media its picture: the first getTexture takes a pool texture and clears it, later
 * calls reuse it, and the destructor hands it back. While none can be had, getTexture yields the
 * null texture.
 */
#include "media/qel_cachedtext.h"

#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"

#include <GL/glew.h>
#include <vector>

qel_cachedtext::~qel_cachedtext()
{
    // Must come first: update_all_texts calls the virtual update_texts on listed objects, so this
    // one leaves while its members still exist.
    forget_live();
    if (texture && g_mediamanager)
        g_mediamanager->release_texture(texture);
}

void qel_cachedtext::make_texture()
{
    if (!g_mediamanager)
        return;
    const unsigned name = g_mediamanager->get_texture(static_cast<int>(width), static_cast<int>(height),
                                                      qel_usage::held, qel_texture_type::raw, GL_RGBA);
    if (name == g_mediamanager->null_texture())
        return;  // reported by the pool; asked again next time
    // A pool texture comes with whatever its last owner left in it.
    const qel_pooled_texture* record = g_mediamanager->texture_pool().find(name);
    const int w = record ? record->pot_width : static_cast<int>(width);
    const int h = record ? record->pot_height : static_cast<int>(height);
    const std::vector<unsigned char> zeros(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Unpack state stays set in the GL context, so a row length left by another upload could make
    // GL read past zeros.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, zeros.data());
    texture = name;
}

void qel_cachedtext::getTexture(int& frame, qel_media_client*, int)
{
    if (!texture)
        make_texture();
    frame = static_cast<int>(texture ? texture : qel_null_texture());
}
