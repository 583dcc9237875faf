#pragma once

class QCoreApplication;

/// Installs Qt's own German translations (qtbase_de: context menus, standard buttons, key
/// names) whatever the user's locale, as every text of the program is German. Returns false
/// when they are not installed; Qt's English texts then remain.
bool installQtGermanTranslations(QCoreApplication& application);
