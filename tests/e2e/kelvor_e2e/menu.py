"""Clicking the native menu bar as a user does. GTK draws its menus itself, so
the places of the entries are found in the pixels: text is the dark runs in
the menu bar strip and in the popup window."""

import os
import time

from .desktop import wait_for

DARK = 330          # r + g + b below this is text
BAR_ROWS = 40       # the menu bar lies within the top rows of the window


def _dark_columns(rows, y0, y1, x0, x1):
    return [x for x in range(x0, x1) if any(sum(r[x * 3:x * 3 + 3]) < DARK for r in rows[y0:y1])]


def _clusters(values, gap):
    out = []
    for v in values:
        if out and v - out[-1][1] <= gap:
            out[-1][1] = v
        else:
            out.append([v, v])
    return [(a + b) // 2 for a, b in out]


def bar_titles(run, win):
    """Centres (x, y) of the menu bar's titles, left to right."""
    w, h, rows = run.x.grab(win)

    def is_text_row(y):
        # Some dark pixels, but not a line or an edge that is dark throughout.
        dark = sum(1 for x in range(0, w // 2) if sum(rows[y][x * 3:x * 3 + 3]) < DARK)
        return 0 < dark < w // 4
    text_rows = [y for y in range(min(BAR_ROWS, h)) if is_text_row(y)]
    assert text_rows, "no menu bar text found at the top of the window"
    y0, y1 = text_rows[0], text_rows[0] + 1
    while y1 < h and y1 in text_rows:
        y1 += 1
    cols = _dark_columns(rows, y0, y1, 0, w // 2)
    return [(x, (y0 + y1) // 2) for x in _clusters(cols, 12)]


def _popup(run, app, main, before):
    def find():
        wins = [w for w in app.windows(visible=True) if w != main and w not in before]
        return wins[-1] if wins else None
    return wait_for(find, 5, "the menu to open")


def popup_items(run, popup):
    """Centres (y) of the popup's entries, top to bottom."""
    w, h, rows = run.x.grab(popup)
    ys = [y for y in range(h) if any(sum(rows[y][x * 3:x * 3 + 3]) < DARK for x in range(w // 6, w * 2 // 3))]
    return w, _clusters(ys, 5)


def choose(run, app, win, title_index, item_index, items_expected=None):
    """Opens menu number title_index of the bar and clicks its entry item_index
    (separators are not entries)."""
    titles = bar_titles(run, win)
    if len(titles) != 4:
        run.x.run("import", "-window", str(win), os.path.join(run.dir, "menubar-grab.png"), check=False)
    assert len(titles) == 4, "menu bar titles found at %s (see menubar-grab.png)" % titles
    before = app.windows(visible=True)
    run.x.focus(win)
    x, y = titles[title_index]
    run.x.click(win, x, y)
    popup = _popup(run, app, win, before)
    time.sleep(0.3)
    w, items = popup_items(run, popup)
    if items_expected is not None:
        assert len(items) == items_expected, "menu %d shows %d entries, expected %d" % (
            title_index, len(items), items_expected)
    run.x.click(popup, w // 3, items[item_index])
    wait_for(lambda: popup not in app.windows(visible=True), 5, "the menu to close")
