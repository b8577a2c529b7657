// The Russian question before a page with typed work is left.

#include "core/leave.hpp"

namespace kelvor {

platform::Question leave_question() {
  return {"Покинуть страницу?", "Покинуть страницу?", "Введённые на странице данные могут не сохраниться.",
          "Остаться", "Покинуть", true};
}

}  // namespace kelvor
