#pragma once

#include <QIcon>
#include <QString>

namespace farweave {

// An icon of ours from the compiled-in resources (":/icons/<name>.svg"), drawn at every size a
// 16-pixel image needs on screens of any scale; a null icon for a name that does not exist.
// On a dark palette the dark outlines and glyph strokes are drawn light, so that every image
// stands out from a dark toolbar as it does from a light one.
QIcon SvgIcon(const QString& name);
// True when the program's palette has a dark window colour.
bool PaletteIsDark();
QIcon ProgramIcon();
// The image of a debug message level 0-4; a null icon for any other level.
QIcon LevelIcon(int level);

}  // namespace farweave
