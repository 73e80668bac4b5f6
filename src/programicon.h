#pragma once

class QIcon;

// Zentrel's icon from the icon theme, or the copy built into the program when
// the theme has none (as when it runs from the build tree).
QIcon programIcon();
