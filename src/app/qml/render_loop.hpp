#pragma once

namespace olto_app {

// Has Qt Quick draw all of the app's windows on the window thread with one
// graphics context (Qt 6.4's basic render loop), unless the user chose a
// loop with QSG_RENDER_LOOP. The threaded loop gives each window a render
// thread and a context of its own, and the sheets are windows of their own
// shown now and then: each would make a context, compile its shaders and
// fill its glyph caches again before its first frame. With Mesa's software
// rasteriser that was some 40 ms of a sheet's first opening. Call before the
// application object is made.
void drawWindowsWithOneContext();

}  // namespace olto_app
