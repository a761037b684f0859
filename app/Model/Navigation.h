#pragma once
// The small value types of navigation and of the first-run flow. The enumerations are
// visible to QML as PelloTypes.<enumeration>.<case>.

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace PelloTypes {
Q_NAMESPACE
QML_ELEMENT
// Cases share names across the enumerations ("updates", "account"), so QML names them
// with their enumeration: PelloTypes.LibraryFilter.updates.
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

// The main window's sections, in sidebar order.
enum class SidebarSection { discover, library, updates, account };
Q_ENUM_NS(SidebarSection)

enum class LibraryFilter { all, updates };
Q_ENUM_NS(LibraryFilter)

// The first-run flow's steps, in order.
enum class OnboardingStep { welcome, move, updates, notifications, account, done };
Q_ENUM_NS(OnboardingStep)

}  // namespace PelloTypes

using SidebarSection = PelloTypes::SidebarSection;
using LibraryFilter = PelloTypes::LibraryFilter;
using OnboardingStep = PelloTypes::OnboardingStep;

inline constexpr SidebarSection allSidebarSections[] = {
    SidebarSection::discover, SidebarSection::library, SidebarSection::updates,
    SidebarSection::account};

// The stored text of a case.
std::string_view rawValue(SidebarSection section);
std::string_view rawValue(OnboardingStep step);

// The case whose text is exactly `raw`; none for any other text.
template <class E>
std::optional<E> fromRaw(std::string_view raw);
template <>
std::optional<SidebarSection> fromRaw<SidebarSection>(std::string_view raw);
template <>
std::optional<OnboardingStep> fromRaw<OnboardingStep>(std::string_view raw);

// One page on the navigation stack: the app with this product id.
struct AppRoute {
  std::string id;
  friend bool operator==(const AppRoute&, const AppRoute&) = default;
};

// Live progress of one download.
struct DownloadProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

template <>
struct std::hash<AppRoute> {
  std::size_t operator()(const AppRoute& route) const noexcept {
    return std::hash<std::string>()(route.id);
  }
};
