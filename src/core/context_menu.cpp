/*
 * Maps each action in the engine's context menu to the Russian text shown for it. The result
 * depends only on the two arguments and nothing is kept between calls. An empty optional means the
 * item gets no place in the menu, which is different from an item with an empty label.
 */
#include "core/context_menu.hpp"

namespace kelvor {

// `engine_label` matters for SpellingGuess alone; for the other actions the engine's own words are
// ignored.
std::optional<std::string> context_menu_label(platform::ContextAction action, const std::string& engine_label) {
  using A = platform::ContextAction;
  // There is no default branch, so a compiler that checks enum switches can point out a newly
  // added action that has no case here.
  switch (action) {
    case A::OpenLink: return "Открыть ссылку";
    case A::OpenLinkInNewWindow: return "Открыть ссылку в новом окне";
    case A::DownloadLink: return "Скачать файл по ссылке";
    case A::CopyLink: return "Копировать адрес ссылки";
    case A::OpenImageInNewWindow: return "Открыть изображение в новом окне";
    case A::DownloadImage: return "Сохранить изображение";
    case A::CopyImage: return "Копировать изображение";
    case A::CopyImageAddress: return "Копировать адрес изображения";
    case A::OpenFrameInNewWindow: return "Открыть фрейм в новом окне";
    case A::Back: return "Назад";
    case A::Forward: return "Вперёд";
    case A::Stop: return "Остановить";
    case A::Reload: return "Обновить";
    case A::Copy: return "Копировать";
    case A::Cut: return "Вырезать";
    case A::Paste: return "Вставить";
    case A::PasteAsPlainText: return "Вставить как простой текст";
    case A::Delete: return "Удалить";
    case A::SelectAll: return "Выделить всё";
    case A::InsertEmoji: return "Вставить эмодзи";
    // The guess is the suggested word itself, so it passes through unchanged, even when empty.
    case A::SpellingGuess: return engine_label;
    case A::NoGuessesFound: return "Нет вариантов";
    case A::IgnoreSpelling: return "Пропустить слово";
    case A::LearnSpelling: return "Добавить в словарь";
    case A::IgnoreGrammar: return "Пропустить";
    case A::FontMenu: return "Шрифт";
    case A::Bold: return "Полужирный";
    case A::Italic: return "Курсив";
    case A::Underline: return "Подчёркнутый";
    case A::Outline: return "Контурный";
    case A::InspectElement: return "Исследовать элемент";
    case A::OpenVideoInNewWindow: return "Открыть видео в новом окне";
    case A::OpenAudioInNewWindow: return "Открыть аудио в новом окне";
    case A::CopyVideoAddress: return "Копировать адрес видео";
    case A::CopyAudioAddress: return "Копировать адрес аудио";
    // The two toggles have one label each, because the function is not told whether the setting is
    // on or off.
    case A::ToggleMediaControls: return "Элементы управления";
    case A::ToggleMediaLoop: return "Повторять";
    case A::EnterVideoFullscreen: return "Во весь экран";
    case A::MediaPlay: return "Воспроизвести";
    case A::MediaPause: return "Пауза";
    case A::MediaMute: return "Без звука";
    case A::DownloadVideo: return "Скачать видео";
    case A::DownloadAudio: return "Скачать аудио";
    case A::InputMethods:
    case A::UnicodeControl:
    case A::Other: break;
  }
  // Reached by the three cases that break, and by a value that matches no case.
  return std::nullopt;
}

}  // namespace kelvor
