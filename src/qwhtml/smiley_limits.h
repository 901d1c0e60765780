#pragma once

// The limits on smiley pictures shared by every view: at most SMILEY_BURST_MAX smileys
// per burst window (more are swallowed), at most ANIMATIONS_PER_PERIOD animations
// started per reset period of the application's counter, each frozen after a while.

constexpr int SMILEY_BURST_MAX = 10;
constexpr unsigned SMILEY_BURST_WINDOW_MS = 5000;
constexpr int ANIMATIONS_PER_PERIOD = 5;
constexpr unsigned ANIMATION_FREEZE_MS = 5000;
// Pictures one text window shows at most; later codes stay text.
constexpr int TEXT_WINDOW_PICTURES_MAX = 300;

typedef struct _GtkQWHtml GtkQWHtml;
// Gives the view a budget of its own of pictures, outside the shared burst window.
void qwhtml_set_own_picture_budget(GtkQWHtml *qwhtml, int pictures);

// Smileys inserted since the burst window opened.
int qwhtml_smiley_burst_count(void);
// What the burst window's timer does when it ends; also cancels a pending timer.
void qwhtml_smiley_burst_reset(void);
// Animated images that have not yet stopped moving (their freeze is pending).
int qwhtml_animations_running(void);
// Runs every pending freeze now, as the freeze timers would.
void qwhtml_freeze_animations_now(void);
// Timers of animations still to freeze: one each, ending at its freeze or with its picture.
int qwhtml_freeze_timers(void);
