#pragma once
// The windows' texts (UTF-8) and the names of their pictures, the same in every front end.
#include <array>

namespace texts {

// The task-bar text and the caption of every box the program shows.
inline constexpr const char* kApplicationTitle = "Ostrivane";

inline constexpr const char* kMainLabel1 = "Загрузка файла";
inline constexpr const char* kMainLabel2 = "Общий прогресс";
inline constexpr const char* kMainLabel3 = ".. Загрузка ..";

// The main window's image buttons in order ImgBtn1..ImgBtn5: each has <name>, <name>_up and
// <name>_down.
inline constexpr std::array<const char*, 5> kImgBtnPictures{"play", "check", "exit", "close",
                                                            "settings"};
inline constexpr const char* kMainPicture = "main";
inline constexpr const char* kDialogPicture = "dialog";

inline constexpr const char* kSettingsTitle = "Настройки";
inline constexpr const char* kSettingsLabel1 = "Разрешение :";
inline constexpr const char* kSettingsLabel2 = "Цветопередача :";
inline constexpr const char* kSettingsLabel3 = "Частота :";
inline constexpr const char* kSettingsLabel4 = "Лут :";
inline constexpr const char* kCheckBox1 = "Мин. качество изображения";
inline constexpr const char* kCheckBox2 = "Полноэкранный режим";
inline constexpr const char* kApply = "Применить";
inline constexpr const char* kCancel = "Отмена";

inline constexpr std::array<const char*, 2> kColorDepths{"32 Bit", "16 Bit"};
inline constexpr std::array<const char*, 4> kRefreshRateTexts{"60 hz", "75 hz", "85 hz", "100 hz"};
inline constexpr std::array<const char*, 5> kLootingRules{
    "Нашедшему", "Случайно", "Случайно (вкл. спойл)", "По очереди", "По очереди (вкл. спойл)"};

}  // namespace texts
