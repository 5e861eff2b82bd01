#pragma once

namespace kelo {

// Loads Qt's own Turkish texts (the distribution's qtbase translation), so that
// what Qt draws itself (the file dialog, a line edit's menu) speaks the
// language of the rest of the program. Once per run; false when the
// translation is not installed.
bool installQtTranslations();

}  // namespace kelo
