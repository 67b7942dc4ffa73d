#pragma once

// Qt's own dialogs (print, page setup, files) speak Russian like the rest of
// the program, whatever the user's locale. False when the translation is not
// installed: the dialogs then stay in English.
bool installQtRussian();
