// The scale an X11 desktop asks its programs to draw at, from its XSETTINGS
// manager: the block's parser here and in desktop_scale.cpp, the X11 probe
// in desktop_scale_x11.cpp.
#pragma once

#include <cstddef>

// The scale an XSETTINGS block (the _XSETTINGS_SETTINGS property its
// manager publishes) asks X11 programs to draw at: its whole-number
// Gdk/WindowScalingFactor, from 1 to maxX11Scale; 0 when the block holds none
// or does not hold together.
int settingsScale(const unsigned char *settings, std::size_t size);
constexpr int maxX11Scale = 8;

// Before SDL starts, on X11: the desktop's scale for X11 programs, read from
// its XSETTINGS manager on the display DISPLAY names (GNOME's and KDE's
// settings daemons run one); 0 when there is no display, no Xlib or no manager.
int x11DesktopScale();
