/*
 * Declares the catalogue of shared user texts and the string table behind it. The catalogue is one
 * X-macro list expanded here to declare one static accessor per key. The implementation expands it
 * twice more, to define those accessors and to build the ordered entries list. Adding a line to
 * the list therefore yields an accessor, an entry and a lookup under that key. Each key name is
 * both a C++ identifier and the JSON key in every string file.
 */
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Every shared user text: X(key, note for translators). The English values are in
// resources/strings/en.json; translations are resources/strings/<language>.json, keyed on exactly these keys.
// clang-format off
#define PLIMSET_LOCALIZED_STRINGS(X) \
    X(ok, "Used for alerts cancel styled buttons.") \
    X(open_settings, "Button title for deeplinking to settings") \
    X(push_up, "Singular") \
    X(push_ups, "Plural") \
    X(start, "") \
    X(pause, "Title on screen to let the user know that the workout is paused") \
    X(rest, "Button title for manually pausing a workout.") \
    X(workouts, "") \
    X(calories, "") \
    X(push_ups_per_minute, "") \
    X(sets, "Label for push-up sets completed during a workout. A 'set' is made up of 1 or more push-up reps. A workout has 1 or more 'sets'.") \
    X(highest_rep, "Refers to the rep count of the largest set in a workout.") \
    X(male, "") \
    X(female, "") \
    X(done, "") \
    X(edit, "") \
    X(cancel, "") \
    X(never, "Used for reminders when no days are selected, so the user will 'never' be reminded. Kind of an edge case") \
    X(next, "") \
    X(calorie_abbreviation_template, "TEMPLATE: {cal} will be replaced with the calories burned. This should be an abbreviation if possible.") \
    X(workout_number_template, "TEMPLATE: {number} will be replaced with the workout number that was completed.") \
    X(health_alert_sharing_info_title, "Alert title used when Apple Health access permissions have been denied. Reference to the Health app should not be localized.") \
    X(health_sharing_alert_enabled_message, "") \
    X(health_sharing_alert_denied_message, "") \
    X(health_sharing_alert_not_available, "") \
    X(health_already_enabled_title, "") \
    X(health_already_enabled_message_template, "TEMPLATE: alert message when health sharing is already enabled for a specific 'stat'. {stat} will be replaced with something like weight, age, or date of birth.") \
    X(health_open_in_settings, "") \
    X(health_weight, "User weight from Apple Health. The value is injected into the health_already_enabled_message_template") \
    X(health_gender, "User's sex from Apple Health. The value is injected into the health_already_enabled_message_template") \
    X(health_date_of_birth, "User's date of birth from Apple Health. The value is injected into the health_already_enabled_message_template") \
    X(health_height, "User's height from Apple Health. The value is injected into the health_already_enabled_message_template") \
    X(health_status_not_available, "Button title for Apple Health status when device doesn't support HealthKit.") \
    X(health_status_tap_to_connect, "Button title for Apple Health status when HealthKit permissions are not yet determined.") \
    X(health_status_not_connected, "Button title for Apple Health status when HealthKit permissions are denied.") \
    X(health_status_connected, "Button title for Apple Health status when HealthKit permissions are granted to the app.") \
    X(calendar_data_option_total_reps, "Button title to switch what calendar data to display the total reps per day. A rep is a single push-up during a workout.") \
    X(calendar_data_option_highest_reps, "Button title to switch what calendar data to display the set with the most reps per day.") \
    X(calendar_data_option_title, "") \
    X(calendar_time_in_seconds, "Bar graph x-axis label for the total time during a workout.") \
    X(camera_access_denied_title, "") \
    X(camera_access_denied_message, "") \
    X(delete_all_alert_title, "") \
    X(delete_all_alert_message, "") \
    X(delete_alert_title, "") \
    X(delete_alert_message, "") \
    X(delete_alert_keep_button, "Button title that will allow users to cancel the workout deletion and keep the workout.") \
    X(delete_alert_delete_button, "") \
    X(push_up_entry_invalid, "") \
    X(push_up_entry_warning, "Alert title to inform user that push-up entry is too large to count for the global leaderboard.") \
    X(error_missing_push_ups, "") \
    X(error_not_numeric, "") \
    X(error_future_entry, "") \
    X(error_negative_push_ups, "") \
    X(error_zero_push_ups, "") \
    X(error_existing_workout, "Error message when user enters a workout that starts at the exact same date as an already existing push-up.") \
    X(error_too_many_push_ups, "") \
    X(warning_too_many_push_ups_template, "TEMPLATE: {count} will be replaced with a number. Error message when user manuelly enters too many push-ups to count for the competative leaderboards.") \
    X(error_alert_title, "Generic alert title for an error that is not recoverable.") \
    X(error_alert_message, "Generic alert message for an error that is not recoverable.") \
    X(leaderboard_timescope_all_time, "") \
    X(leaderboard_timescope_monthly, "") \
    X(leaderboard_timescope_weekly, "") \
    X(leaderboard_timescope_today, "Leaderboard option for view push-ups in the last 24 hours.") \
    X(yearly, "Leaderboard option for view push-ups in the last year.") \
    X(leaderboard_add_friend_text, "Text that is shared outside of the app through a share sheet. This is shared with a deeplink that will link friends") \
    X(leaderboard_gamecenter_alert_title, "") \
    X(leaderboard_gamecenter_alert_message, "Alert message to direct user to open Game Center settings to sign in.") \
    X(leaderboard_empty_error_retry_button_title, "") \
    X(leaderboard_empty_not_authenticated_button_title, "") \
    X(leaderboard_not_authenticated_title, "") \
    X(leaderboard_empty_error_retry_message, "") \
    X(leaderboard_not_authenticated_message, "") \
    X(onboarding_welcome_title, "") \
    X(onboarding_welcome_back_title, "Title label to welcome returning users to the new onboarding.") \
    X(onboarding_welcome_subtitle, "") \
    X(onboarding_how_to_use_title, "") \
    X(onboarding_how_to_use_counting_title, "Title of the detection page on a machine that cannot track faces.") \
    X(onboarding_how_to_use_camera_access_button_granted, "Button title when camera access has already be granted to the app.") \
    X(onboarding_how_to_use_camera_access_button_not_granted, "Button title when camera access is not determined yet. Pressing this button will prompt user for camera access.") \
    X(onboarding_how_to_use_face_detection_instructions, "") \
    X(onboarding_how_to_use_proximity_instructions, "") \
    X(onboarding_how_to_use_no_sesnor_instructions, "Instructions for users without proximity or face detection capabilities") \
    X(onboard_health_title, "") \
    X(onboard_health_description, "") \
    X(onboard_health_enable_button, "") \
    X(reminders_empty_title, "") \
    X(reminders_empty_message, "") \
    X(reminders_notification_denied_title, "") \
    X(reminders_notification_denied_message, "") \
    X(reminders_message, "The default notification alert message that a user receives to remind them to do more push-ups.") \
    X(reminders_every_day_template, "TEMPLATE: {day} will be replaced with one of the weekdays ex. Monday, Tuesday...") \
    X(reminders_weekdays, "When a user sets a reminder for every day of the week M, T, W, R, F then we display this instead of a list of days") \
    X(reminders_weekend, "When a user sets a reminder for saturday and sunday we display this") \
    X(reminders_daily, "When a user sets a reminder for every single day we display this instead of a list of every day.") \
    X(reminders_not_scheduled_title, "Alert title when a reminder's notifications could not be written (full disk, read-only folder).") \
    X(reminders_not_scheduled_message, "Alert message when a reminder's notifications could not be written: the reminder is switched off.") \
    X(reminders_not_changed_title, "Alert title when a reminder's notifications could not be removed, so nothing was changed.") \
    X(reminders_not_changed_message, "Alert message when a reminder's notifications could not be removed: it still fires as before.") \
    X(reminders_not_saved_title, "Alert title when a reminder could not be written to the store.") \
    X(reminders_not_saved_message, "Alert message when a reminder could not be written to the store.") \
    X(reminders_no_notification_service, "Note on the reminders screen when the computer has no notification service running: reminders are kept, but none can be shown.") \
    X(sensor_face_detection, "Method for detecting push-ups that works by measuring the distance of the user's face from the device.") \
    X(sensor_proximity_sensor, "Method for detecting push-ups that works by utilizing the proximity sensor near the front facing camera.") \
    X(sensor_none, "Describing to the user that their device doesn't have capabilities for face detection or proximity sensor.") \
    X(settings_description_face_detection, "") \
    X(settings_description_proximity_sensor, "") \
    X(settings_description_none, "") \
    X(settings_description_auto_pause, "") \
    X(settings_description_auto_pause_disabled, "") \
    X(settings_rest_custom, "Description for how custom rest timer setting works. The user can enter a custom rest time instead of the automaticly calculated rest. Rest is the time between sets in a workout.") \
    X(settings_rest_automatic, "") \
    X(setting_theme_color, "") \
    X(settings_photo_options_title, "") \
    X(settings_photo_option_choose_existing, "") \
    X(settings_photo_option_edit, "") \
    X(settings_photo_option_remove, "") \
    X(summary_delete_workout_button, "") \
    X(summary_streak, "Template showing number of days in a row of completing workouts.") \
    X(workout_enable_music_alert_title, "") \
    X(workout_enable_music_alert_message, "") \
    X(workout_type_open_goal, "Type of workout where the user doesn't have any specific plans.") \
    X(workout_type_manual_entry, "Type of workout where the user manually entered the push-ups instead of letting the app detect the push-ups.") \
    X(workout_time, "Caption of the workout clock.") \
    X(workout_type_server_restore, "Special type of workout where a users workout was accidently deleted, but then recovered from a server back up.") \
    X(stats_title_weekly, "") \
    X(stats_title_monthly, "") \
    X(stats_title_yearly, "") \
    X(stats_title_all, "") \
    X(goals_hint_title, "") \
    X(export_date_range_today, "") \
    X(export_date_range_yesterday, "") \
    X(export_date_range_last_x_days, "Date Range export option to export last {x} days of data. {x} gets replaced by an integer.") \
    X(export_date_range_lifetime, "") \
    X(export_interval_per_workout, "Interval for export option for exporting each workout.") \
    X(export_interval_per_push_up, "Interval for export option for exporting each push-up timestamp.") \
    X(export_interval_day, "Interval for export option for exporting push-ups per day.") \
    X(export_interval_week, "") \
    X(export_interval_month, "") \
    X(export_interval_year, "") \
    X(countdown_message, "Message on the countdown before a workout; keep the line break between the two sentences.") \
    X(summary_title, "Title of the screen shown after a workout.") \
    X(summary_save_button, "Button title on the workout summary that saves the workout and closes the summary.") \
    X(summary_share_button, "Button title on the workout summary that shares a picture of the workout.") \
    X(summary_personal_best, "Workout summary row: the most push-ups the user has done in one workout.") \
    X(summary_new_best, "Badge on the workout summary when this workout beat the personal best. Capitals if the language has them.") \
    X(summary_all_sets, "Workout summary row listing the push-up count of every set of the workout.") \
    X(summary_time, "Workout summary row: how long the workout took.") \
    X(summary_push_ups_today, "Workout summary row: all push-ups done today, this workout included.") \
    X(summary_daily_goal, "Workout summary row: progress towards the user's daily push-up goal.") \
    X(summary_see_more_details, "Button title on the workout summary that opens the calendar.") \
    X(summary_voice_phrase_title, "Title of the sheet that offers a voice phrase to start a push-up workout.") \
    X(summary_add_voice_phrase_button, "Button title on the workout summary that offers a voice phrase to start a push-up workout.") \
    X(summary_voice_phrase_message, "Message of the sheet that offers a voice phrase to start a push-up workout.") \
    X(goals_hint_message, "Text of the card that announces goals, under goals_hint_title.") \
    X(goals_hint_not_now, "Button title on the goals card that hides the card without setting goals.") \
    X(goals_hint_set_goals, "Button title on the goals card that opens the goal settings.") \
    X(goal_row_today, "Goal progress row for the daily goal: push-ups done today.") \
    X(goal_row_this_week, "Goal progress row for the weekly goal: push-ups done this week.") \
    X(goal_row_this_month, "Goal progress row for the monthly goal: push-ups done this month.") \
    X(goal_row_this_year, "Goal progress row for the yearly goal: push-ups done this year.") \
    X(rest_stop_accessibility, "Spoken name of the rest screen's stop button (an icon without text).") \
    X(rest_resume, "Caption and spoken name of the rest screen's stop button during an automatic pause, which resumes the workout.") \
    X(workout_face_tracking_accessibility, "Spoken name of the workout screen's face tracking button (an icon without text).") \
    X(stats_title, "Title of the Stats tab and of its first screen.") \
    X(calendar_title, "Title of the Calendar tab and of its first screen.") \
    X(settings_title, "Title of the Settings tab and of its first screen.") \
    X(goals_title, "Title of the goals screen, and of the Settings button that opens it.") \
    X(store_unavailable_title, "Alert title when the file that holds the workouts cannot be opened or read at launch.") \
    X(store_unavailable_message, "Alert message when the file that holds the workouts cannot be opened or read at launch: nothing is loaded or saved until the next start, and the file is kept.") \
    X(save_failed_title, "Alert title when a workout could not be written (full disk, read-only folder).") \
    X(save_failed_message, "Alert message when a workout could not be written: it is kept and offered again at the next start.") \
    X(workout_not_saved, "Shown on the workout summary in place of the workout number when the workout could not be saved.")
// clang-format on

// One language's string table and the English one behind it.
class LocalizedStringTable {
public:
    // An empty table: with both maps empty, lookup returns every key unchanged.
    LocalizedStringTable() = default;
    // Both maps are taken by value and moved into place; load hands over the maps it has just
    // read.
    LocalizedStringTable(std::map<std::string, std::string, std::less<>> translation,
                         std::map<std::string, std::string, std::less<>> english)
        : translation_(std::move(translation)), english_(std::move(english)) {}

    // Reads `<folder>/en.json` and, for another language, `<folder>/<language>.json`. A file that is missing
    // or not a JSON object of texts counts as empty.
    static LocalizedStringTable load(const std::filesystem::path& folder, std::string_view language);

    // The translation of the key, else its English value, else the key itself.
    std::string lookup(std::string_view key) const;

private:
    // Stays empty for English, for a refused language name, and for a missing or malformed file,
    // so lookups fall straight through to English. std::less<> lets find take a string_view key
    // without building a std::string.
    std::map<std::string, std::string, std::less<>> translation_;
    // The English texts, consulted whenever the translation lacks a key, before the key itself is
    // returned.
    std::map<std::string, std::string, std::less<>> english_;
};

// The catalogue of the app's shared user texts. Each accessor looks its entry up once, on first use (safe from
// any thread), and returns the same text for the rest of the process, even if the language changes meanwhile.
class LocalizedStrings {
public:
// Declares one static accessor per catalogue line, named after the key, returning a reference to a
// text held for the whole process, so the reference never dangles. Each key must therefore be a
// valid C++ identifier and appear once: a repeated key would declare the same function twice.
#define PLIMSET_DECLARE_LOCALIZED_STRING(key, comment) static const std::string& key();
    // Keys whose notes say TEMPLATE hold placeholders such as {cal}, {number}, {count}, {x},
    // {stat} or {day}. The accessor returns the text with the placeholder still in it, and the
    // caller replaces it with fill.
    PLIMSET_LOCALIZED_STRINGS(PLIMSET_DECLARE_LOCALIZED_STRING)
#undef PLIMSET_DECLARE_LOCALIZED_STRING

    // The shared inline entry: a push-up count with its unit; "{}" is the count.
    static constexpr std::string_view kPushUpCountTemplate = "{} push-ups";

    // A catalogue line as data: the stringized key with its translator note, in list order.
    struct Entry {
        // Points at the string literal made by stringizing the key, so it lives for the whole
        // program; it equals both the JSON key and the accessor's name.
        std::string_view key;
        // The translator note exactly as written in the list; many are empty.
        std::string_view comment;
    };
    // The entries in catalogue order.
    static const std::vector<Entry>& entries();

    // Looks a key up in the table of the user's language (read once per process from the resources): the
    // translation, else the English value, else the key itself. Inline entries use their English text as key.
    static std::string lookup(std::string_view key);
    // The user's language from LC_ALL, LC_MESSAGES or LANG ("de_CH.UTF-8" gives "de"); "en" when unset.
    static std::string currentLanguage();

    // Replaces every occurrence of `placeholder` (braces included, e.g. "{count}") in `text` by `value`; a text
    // without the placeholder comes back unchanged.
    static std::string fill(std::string_view text, std::string_view placeholder, std::string_view value);
    // Writes the number with std::to_string, so the digits carry no grouping: 1234 becomes "1234",
    // and -5 becomes "-5".
    static std::string fill(std::string_view text, std::string_view placeholder, long long value);

    // "{} push-ups", looked up and filled with the count.
    static std::string pushUpCount(long long count);
};
