/*
 * Builds the program's id and icon from compile-time macros, adding one resource image per listed
 * size.
 */
#include "desktop/desktop_identity.h"

namespace quendrix {

QString applicationId() { return QStringLiteral(QUENDRIX_APP_ID); }

QIcon applicationIcon()
{
    QIcon icon;
    for (const int size : {QUENDRIX_ICON_SIZES})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace quendrix
