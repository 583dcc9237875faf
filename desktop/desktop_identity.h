#pragma once

#include <QIcon>
#include <QString>

namespace quendrix {

/// The id under which desktops know the program: the names of its desktop entry, metainfo and icon.
QString applicationId();

/// The program's icon in every size it is rendered in, compiled into the program.
QIcon applicationIcon();

}  // namespace quendrix
