/*
 * Converts the sidebar sections and first-run steps to their stored texts and back. Each
 * enumeration has one table that serves both directions, so a text from rawValue reads back
 * through fromRaw as the same case.
 */
#include "Navigation.h"

#include <array>
#include <utility>

namespace {

// The length is written out: with a row too few, the last pair would be zero-filled, and an empty
// text would read as the first case.
constexpr std::array<std::pair<SidebarSection, std::string_view>, 4> sectionNames{{
    {SidebarSection::discover, "discover"},
    {SidebarSection::library, "library"},
    {SidebarSection::updates, "updates"},
    {SidebarSection::account, "account"},
}};

constexpr std::array<std::pair<OnboardingStep, std::string_view>, 6> stepNames{{
    {OnboardingStep::welcome, "welcome"},
    {OnboardingStep::move, "move"},
    {OnboardingStep::updates, "updates"},
    {OnboardingStep::notifications, "notifications"},
    {OnboardingStep::account, "account"},
    {OnboardingStep::done, "done"},
}};

template <class E, std::size_t N>
std::string_view nameOf(const std::array<std::pair<E, std::string_view>, N>& names, E value) {
  for (const auto& [each, name] : names)
    if (each == value) return name;
  // Reached only by a case without a row, so a new case needs its row too.
  return {};
}

template <class E, std::size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, std::string_view>, N>& names,
                         std::string_view raw) {
  for (const auto& [each, name] : names)
    if (name == raw) return each;
  return std::nullopt;
}

}  // namespace

std::string_view rawValue(SidebarSection section) { return nameOf(sectionNames, section); }
std::string_view rawValue(OnboardingStep step) { return nameOf(stepNames, step); }

template <>
std::optional<SidebarSection> fromRaw<SidebarSection>(std::string_view raw) {
  return valueOf(sectionNames, raw);
}

// The type asked for picks the table, so "updates" here is a step, not a section.
template <>
std::optional<OnboardingStep> fromRaw<OnboardingStep>(std::string_view raw) {
  return valueOf(stepNames, raw);
}
