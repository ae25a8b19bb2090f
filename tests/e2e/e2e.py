#!/usr/bin/env python3
"""End-to-end tests: the real program under Xvfb, driven through WebKitWebDriver as a new user
would drive it, against the local fixture services.

usage: e2e.py --program PATH [--artifacts DIR] [--archive-cache DIR] [--keys DIR] CASE...
       e2e.py --list
Exit code 0 when every case passed, 77 when every case was skipped, 1 otherwise.
"""
import argparse
import os
import re
import shutil
import sys
import traceback

import harness
from harness import FLOW_TIMEOUT, PAGE_TIMEOUT, Failure, Skip, log, wait_for

CASES = {}


def case(update="none", **run_options):
    """Registers a test; `run_options` go to harness.Run (profile, language, config)."""
    def register(function):
        CASES[function.__name__] = (function, update, run_options)
        return function
    return register


def expect(condition, message):
    if not condition:
        raise Failure(message)


def installed_entries(run):
    return (run.read_config() or {}).get("installed_games", [])


def read_lines(path):
    """The lines of a file that a stand-in writes once complete; None until it exists."""
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return None


def files_under(folder):
    found = []
    for base, _, names in os.walk(folder):
        found += [os.path.relpath(os.path.join(base, n), folder) for n in names]
    return sorted(found)


def format_bytes(count):
    """The page's byte display: the unit picked first, then two decimals, trailing zeros cut."""
    if not count:
        return "0 B"
    import math
    index = int(math.floor(math.log(count) / math.log(1024)))
    value = f"{round(count / 1024 ** index, 2):.2f}".rstrip("0").rstrip(".")
    return f"{value} {['B', 'KB', 'MB', 'GB', 'TB'][index]}"


def size_units(text):
    return re.fullmatch(r"[\d.]+ (B|KB|MB|GB) / [\d.]+ (B|KB|MB|GB)", (text or "").strip())


def watch_install(run, name, others=(), on_downloading=None, on_state=None):
    """Follows a card from its install to INSTALLÉ, and `others` along with it; returns every
    state seen on the way (per name when `others` are given). `on_downloading` runs once, when
    the card first shows its download with sizes; `on_state` with every state read, new or not."""
    seen = []
    others_seen = {other: [] for other in others}
    pending = [on_downloading]

    def finished():
        for other, states in others_seen.items():
            card = run.card(other)
            if card and (not states or card != states[-1]):
                states.append(card)
        card = run.card(name)
        if card and on_state:
            on_state(card, seen[-1] if seen else None)
        if card and (not seen or card != seen[-1]):
            seen.append(card)
            if pending[0] and card["badge"] == "TÉLÉCHARGEMENT" and size_units(card["detail"]):
                pending[0](card)
                pending[0] = None
        if card and card["state"] == "error":
            raise Failure(f"{name}: install failed with {card['error']!r}")
        return card and card["badge"] == "INSTALLÉ"

    wait_for(f"{name} to be installed", finished, FLOW_TIMEOUT, interval=0.03,
             on_timeout=lambda: seen[-3:])
    return (seen, others_seen) if others else seen


def check_installed_on_disk(run, slug):
    game = run.services.game(slug)
    folder = run.game_folder(game["name"])
    on_disk = files_under(folder)
    expect(len(on_disk) == game["file_count"],
           f"{game['name']}: {len(on_disk)} files in {folder}, expected {game['file_count']}")
    if game["files"]:
        expect(on_disk == game["files"], f"{game['name']}: files {on_disk} != {game['files']}")
    expect(not os.path.exists(run.archive_file(slug)),
           f"{game['name']}: the archive was not deleted after extraction")
    entries = [e for e in installed_entries(run) if e.get("uuid") == game["uuid"]]
    expect(entries == [{"uuid": game["uuid"], "path": folder}],
           f"{game['name']}: config.json records {installed_entries(run)}")


# --------------------------------------------------------------------------- cases

@case()
def first_start_and_settings(run):
    """No configuration: the catalogue shows, install asks for the settings, the real GTK folder
    picker chooses the folder, and the saved folder is in config.json and shown again."""
    page = run.page()
    expect(page["cards"] == len(run.services.info["games"]),
           f"{page['cards']} cards, expected {len(run.services.info['games'])}")
    expect(page["installedCount"].startswith(f"0 / {page['cards']}"),
           f"count line {page['installedCount']!r}")
    wait_for("the game pictures", lambda: run.page()["imagesLoaded"], PAGE_TIMEOUT)
    run.screenshot("catalogue")
    expect(run.read_config() is None or not run.read_config().get("default_install_path"),
           "a fresh user already has an install folder")

    run.click_card_button("Alpha Quest", "⬇ INSTALLER")
    wait_for("the settings dialog", lambda: run.page()["settingsOpen"], PAGE_TIMEOUT)
    page = wait_for("the version in the settings footer",
                    lambda: (lambda p: p if p["settingsVersion"] not in (None, "v") else None)(
                        run.page()), PAGE_TIMEOUT)
    expect(page["settingsPath"] == "", f"settings field shows {page['settingsPath']!r}")
    expect(page["settingsPlaceholder"] == "Aucun dossier sélectionné",
           f"placeholder {page['settingsPlaceholder']!r}")
    expect(page["settingsVersion"] == "v1.1.3", f"version line {page['settingsVersion']!r}")
    run.screenshot("settings-first-open")
    card = run.card("Alpha Quest")
    expect(card["state"] == "idle", f"the card changed on an install without folder: {card}")

    run.choose_install_folder(run.games_dir)
    # Reopened, the dialog shows the saved folder.
    run.click_testid("settings-button")
    wait_for("the saved folder shown again",
             lambda: run.page()["settingsPath"] == run.games_dir, PAGE_TIMEOUT)
    run.screenshot("settings-reopened")
    run.click_testid("settings-cancel")
    wait_for("the settings dialog to close", lambda: not run.page()["settingsOpen"], PAGE_TIMEOUT)


@case()
def install_plain_and_linked_games(run):
    """A direct download with a length and a pCloud game (link resolved, chunked body) installed
    at once: badges, bars and sizes move, both end INSTALLÉ with their files and config."""
    run.set_up_install_folder("Alpha Quest")
    # Alpha Quest's download stops at three points until its card has shown each, so the bar is
    # seen moving however busy the machine is.
    stops = (0.25, 0.5, 0.75)
    run.services.hold_download("alpha-quest", stops)
    # Brume Éternelle's stops half-way until its downloading card has been read twice, so the
    # watch below records it whatever the machine's speed.
    run.services.hold_download("brume-eternelle", (0.5,))
    released = [0]
    brume_seen_held = [0]

    def release_brume_once_seen():
        if brume_seen_held[0] >= 2 or run.services.held_stops("brume-eternelle") < 1:
            return
        card = run.card("Brume Éternelle")
        if card and card["badge"] == "TÉLÉCHARGEMENT":
            brume_seen_held[0] += 1
            if brume_seen_held[0] == 2:
                run.services.release_download("brume-eternelle")

    def step_when_shown(card, previous):
        held = run.services.held_stops("alpha-quest")
        settled = card == previous and card["badge"] == "TÉLÉCHARGEMENT"
        if held > released[0] and settled:
            released[0] += 1
            run.services.release_download("alpha-quest")
        release_brume_once_seen()

    run.click_card_button("Alpha Quest", "⬇ INSTALLER")
    run.click_card_button("Brume Éternelle", "⬇ INSTALLER")
    alpha, others = watch_install(run, "Alpha Quest", others=["Brume Éternelle"],
                                  on_downloading=lambda _: run.screenshot("downloading"),
                                  on_state=step_when_shown)
    brume = others["Brume Éternelle"] + watch_install(
        run, "Brume Éternelle", on_state=lambda card, previous: release_brume_once_seen())
    run.screenshot("installed")

    fills = [c["fill"] for c in alpha if c["badge"] == "TÉLÉCHARGEMENT" and c["fill"] is not None]
    expect(len(set(fills)) >= 3 and fills == sorted(fills),
           f"Alpha Quest's bar did not move forward: {fills}")
    sizes = [c["detail"] for c in alpha if size_units(c["detail"])]
    expect(len(set(sizes)) >= 3, f"Alpha Quest's sizes did not move: {sizes}")
    total = format_bytes(run.services.game("alpha-quest")["archive_size"])
    expect(all(s.endswith(f" / {total}") for s in sizes),
           f"Alpha Quest's total is not its archive's size: {sizes[-1:]}")
    expect(any(c["percentage"] and c["percentage"].endswith("% ") for c in alpha),
           "no percentage line was seen")
    # The chunked answer has no length: the detail line shows the step's text, not sizes.
    downloading = [c for c in brume if c["badge"] == "TÉLÉCHARGEMENT"]
    expect(downloading and all(c["detail"] == "Récupération URL..." for c in downloading),
           f"Brume Éternelle's detail lines: {[c['detail'] for c in downloading][:5]}")
    for card in (alpha[-1], brume[-1]):
        expect("OUVRIR" in card["buttons"], f"no open button once installed: {card}")

    check_installed_on_disk(run, "alpha-quest")
    check_installed_on_disk(run, "brume-eternelle")
    expect(os.path.basename(run.game_folder("Brume Éternelle")) == "Brume__ternelle",
           "the accented name was not cleaned as the page cleans it")
    count = run.page()["installedCount"]
    expect(count.startswith("2 / "), f"count line {count!r}")
    paths = [r["path"] for r in run.services.requests() if r["host"] == "api.pcloud.test"]
    expect(len(paths) == 1 and paths[0].startswith("/getpublinkdownload?fileid="),
           f"link resolution requests: {paths}")


def wait_held(run, slug, stops):
    """Waits until the game's download has stopped at its `stops`-th hold."""
    wait_for(f"{slug}'s download to reach hold {stops}",
             lambda: run.services.held_stops(slug) >= stops, FLOW_TIMEOUT)


@case()
def cancel_during_download(run):
    """Cancel while bytes arrive: the cancelling view, then the install button; the partial
    archive is deleted, no game folder, nothing recorded."""
    run.set_up_install_folder("Lent Voyage")
    # The download stops a tenth of the way until the cancel has been seen, so the cancel always
    # lands while bytes are still to come, however busy the machine is.
    run.services.hold_download("lent-voyage", (0.1,))
    run.click_card_button("Lent Voyage", "⬇ INSTALLER")
    wait_held(run, "lent-voyage", 1)
    run.wait_card("Lent Voyage", "the download under way",
                  lambda c: c["badge"] == "TÉLÉCHARGEMENT" and (c["fill"] or 0) > 1)
    expect(os.path.exists(run.archive_file("lent-voyage")), "no partial archive while downloading")
    run.screenshot("downloading")
    run.click_card_button("Lent Voyage", "✕ Annuler")
    run.screenshot("cancelling")
    card = run.wait_card("Lent Voyage", "back to the install button",
                         lambda c: c["state"] == "idle" and "⬇ INSTALLER" in c["buttons"])
    expect(card["error"] is None, f"an error shows after a cancel: {card}")
    run.screenshot("cancelled")
    run.services.release_download("lent-voyage")
    wait_for("the partial archive to be deleted",
             lambda: not os.path.exists(run.archive_file("lent-voyage")), FLOW_TIMEOUT)
    expect(not os.path.exists(run.game_folder("Lent Voyage")), "a game folder was created")
    expect(installed_entries(run) == [], f"config.json records {installed_entries(run)}")


@case()
def cancel_during_extraction(run):
    """Cancel while tens of thousands of entries unpack: the archive stays, what was unpacked
    stays, nothing is recorded, and the card offers the install again."""
    run.set_up_install_folder("Grande Archive")
    run.click_card_button("Grande Archive", "⬇ INSTALLER")
    run.wait_card("Grande Archive", "the extraction under way",
                  lambda c: c["badge"] == "EXTRACTION", interval=0.02)
    # Straight away: the extraction takes a few seconds at most.
    run.click_card_button("Grande Archive", "✕ Annuler")
    run.screenshot("cancelling")
    card = run.wait_card("Grande Archive", "back to the install button",
                         lambda c: c["badge"] == "INSTALLÉ" or (
                             c["state"] == "idle" and "⬇ INSTALLER" in c["buttons"]))
    expect(card["badge"] != "INSTALLÉ",
           "the cancel pressed during the extraction reached the page only after the extraction "
           "had ended: the window did not respond while the archive was unpacked")
    expect(card["error"] is None, f"an error shows after a cancel: {card}")
    run.screenshot("cancelled")
    game = run.services.game("grande-archive")
    folder = run.game_folder(game["name"])

    def settled():
        # The task notices the flag at its next entry; then nothing more is written.
        first = len(files_under(folder))
        second = len(files_under(folder))
        return first == second and first
    unpacked = wait_for("the extraction to stop", settled, FLOW_TIMEOUT, interval=0.2)
    expect(0 < unpacked < game["file_count"],
           f"{unpacked} of {game['file_count']} files unpacked: the cancel did not stop it")
    expect(os.path.exists(run.archive_file("grande-archive")),
           "the archive was deleted by a cancelled extraction")
    expect(installed_entries(run) == [], f"config.json records {installed_entries(run)}")


@case()
def reload_during_install(run):
    """A page reloaded mid-download shows the work again and follows it; the cancel ends it."""
    run.set_up_install_folder("Lent Voyage")
    # Held at a tenth across the reload, then at a fifth until the cancel has been seen: the
    # download cannot end before the test has looked, however busy the machine is.
    run.services.hold_download("lent-voyage", (0.1, 0.2))
    run.click_card_button("Lent Voyage", "⬇ INSTALLER")
    wait_held(run, "lent-voyage", 1)
    before = run.wait_card("Lent Voyage", "the download under way",
                           lambda c: c["badge"] == "TÉLÉCHARGEMENT" and (c["fill"] or 0) > 1)
    run.session.refresh()
    run.wait_page_loaded()
    after = run.wait_card("Lent Voyage", "the work shown again after the reload",
                          lambda c: c["badge"] == "TÉLÉCHARGEMENT")
    expect(after["fill"] >= before["fill"], f"progress went back: {before} then {after}")
    run.screenshot("reloaded")
    run.services.release_download("lent-voyage")
    wait_held(run, "lent-voyage", 2)
    run.wait_card("Lent Voyage", "progress after the reload",
                  lambda c: c["fill"] > after["fill"] and size_units(c["detail"]))
    run.click_card_button("Lent Voyage", "✕ Annuler")
    run.wait_card("Lent Voyage", "back to the install button",
                  lambda c: c["state"] == "idle" and "⬇ INSTALLER" in c["buttons"])
    run.services.release_download("lent-voyage")
    wait_for("the partial archive to be deleted",
             lambda: not os.path.exists(run.archive_file("lent-voyage")), FLOW_TIMEOUT)


@case()
def failing_downloads(run):
    """A 404, a body cut off and a link that does not resolve: each card shows the back end's
    text and the retry button; a retry fails the same way; nothing is installed."""
    run.set_up_install_folder("Jeu Cassé")
    expected = {
        "Jeu Cassé": lambda e: e == "Échec du téléchargement : Erreur HTTP 404 Not Found",
        "Transfert Coupé": lambda e: bool(e) and "Échec" not in e,
        "Lien Perdu": lambda e: e == "Error: URL introuvable",
    }
    for name in expected:
        run.click_card_button(name, "⬇ INSTALLER")
    for name, check in expected.items():
        card = run.wait_card(name, "the error view", lambda c: c["state"] == "error")
        expect(check(card["error"].strip()), f"{name}: error text {card['error']!r}")
        expect(card["errorTitle"] == card["error"],
               f"{name}: pointing shows {card['errorTitle']!r}, not the error {card['error']!r}")
        expect(card["buttons"] == ["↻ RÉESSAYER"], f"{name}: buttons {card['buttons']}")
        expect(card["badge"] is None, f"{name}: badge {card['badge']!r} on an error")
    run.screenshot("errors")
    expect(not os.path.exists(os.path.join(run.games_dir, "jeu-casse.tar.zst")),
           "a 404 left an archive file")
    expect(not os.path.exists(run.archive_file("transfert-coupe")),
           "a cut-off body left its partial archive")

    first = sum(1 for r in run.services.requests() if r["path"].endswith("jeu-casse.tar.zst"))
    run.click_card_button("Jeu Cassé", "↻ RÉESSAYER")
    wait_for("the retry's request", lambda: sum(
        1 for r in run.services.requests() if r["path"].endswith("jeu-casse.tar.zst")) > first,
        FLOW_TIMEOUT)
    card = run.wait_card("Jeu Cassé", "the error view again", lambda c: c["state"] == "error")
    expect(card["error"].strip() == "Échec du téléchargement : Erreur HTTP 404 Not Found",
           f"retry error {card['error']!r}")
    expect(installed_entries(run) == [], f"config.json records {installed_entries(run)}")


@case(language="fr")
def open_and_uninstall(run):
    """Install, open the folder (the opener gets the game folder), uninstall through the real
    confirmation dialog (on a French desktop: GTK's French buttons): folder deleted, game
    forgotten, install button back."""
    run.set_up_install_folder("Alpha Quest")
    run.click_card_button("Alpha Quest", "⬇ INSTALLER")
    watch_install(run, "Alpha Quest")
    folder = run.game_folder("Alpha Quest")
    check_installed_on_disk(run, "alpha-quest")

    run.click_card_button("Alpha Quest", "OUVRIR")
    calls = wait_for("the opener to be started", lambda: read_lines(run.xdg_open_log),
                     FLOW_TIMEOUT)
    expect(calls == [folder], f"the opener was asked for {calls}, expected [{folder!r}]")
    run.screenshot("installed")

    uninstall = ('//*[@data-testid="game-card"][.//h3[@title="Alpha Quest"]]'
                 '//button[@title="Désinstaller"]')
    # Escape answers no: the game stays.
    run.click(uninstall, "the uninstall button")
    window, title = run.wait_native_dialog("the uninstall confirmation")
    expect(title == "Désinstallation", f"confirmation titled {title!r}")
    run.type_in_dialog(window, ("key", "Escape"))
    run.wait_dialog_gone(window, "the refused confirmation to close")
    card = run.card("Alpha Quest")
    expect(card["badge"] == "INSTALLÉ" and os.path.isdir(folder),
           f"a refused uninstall removed the game: {card}")
    # The confirming button uninstalls.
    run.click(uninstall, "the uninstall button")
    window, _ = run.wait_native_dialog("the uninstall confirmation")
    run.screenshot("confirmation", window=window)
    run.click_last_dialog_button(window)
    run.wait_card("Alpha Quest", "the install button again",
                  lambda c: c["state"] == "idle" and "⬇ INSTALLER" in c["buttons"])
    run.screenshot("uninstalled")
    wait_for("the game folder to be deleted", lambda: not os.path.exists(folder), FLOW_TIMEOUT)
    wait_for("the game forgotten in config.json", lambda: installed_entries(run) == [],
             PAGE_TIMEOUT, on_timeout=lambda: installed_entries(run))
    expect(run.read_config()["default_install_path"] == run.games_dir,
           "the uninstall changed the install folder")


# The error box as it is drawn: the text's lines, what shows below them, the pointing text.
ERROR_BOX_JS = r"""
const box = [...document.querySelectorAll('[data-testid="game-card"]')]
  .find(c => c.querySelector('h3')?.getAttribute('title') === arguments[0])
  ?.querySelector('[data-testid="card-error"]');
if (!box) return null;
const text = box.firstElementChild, style = getComputedStyle(box);
return {
  message: box.textContent, title: box.getAttribute('title'),
  lines: text.getBoundingClientRect().height / parseFloat(getComputedStyle(text).lineHeight),
  cut: text.scrollHeight > text.clientHeight + 1,
  below: box.getBoundingClientRect().bottom - text.getBoundingClientRect().bottom
    - parseFloat(style.paddingBottom) - parseFloat(style.borderBottomWidth),
};
"""


def blocked_install_folder(run):
    """A user whose install folder lies below a plain file: nothing can be created in it."""
    blocker = os.path.join(run.tmp, "un fichier ordinaire")
    with open(blocker, "w") as out:
        out.write("pas un dossier\n")
    return {"default_install_path": os.path.join(blocker, "Jeux installés", "Collection complète"),
            "installed_games": []}


@case(config=blocked_install_folder)
def long_error_in_two_lines(run):
    """An install whose archive cannot be created: the card shows the back end's long text in
    exactly two whole lines, and the whole text when pointed at."""
    run.click_card_button("Alpha Quest", "⬇ INSTALLER")
    run.wait_card("Alpha Quest", "the error view", lambda c: c["state"] == "error")
    box = run.session.execute(ERROR_BOX_JS, "Alpha Quest")
    expect(box["message"].startswith("Impossible de créer le fichier à '"),
           f"error text {box['message']!r}")
    expect(box["title"] == box["message"], f"pointing shows {box['title']!r}")
    expect(abs(box["lines"] - 2) < 0.01 and box["cut"],
           f"the long text is not cut at two whole lines: {box}")
    expect(abs(box["below"]) < 0.5, f"part of a third line shows under the two: {box}")
    run.screenshot("error-box")


def press_and_wait_for_focus_to_move(run, key):
    """Presses `key` and answers the focus once it has left the element it was on: keys travel
    through the X server to the page on their own time, so a focus read at once can be stale."""
    before = run.focus()
    run.keys(key)
    return wait_for(f"the focus to move on {key}",
                    lambda: (lambda f: f if f != before else None)(run.focus()),
                    PAGE_TIMEOUT, on_timeout=run.focus)


@case(update="offer")
def dialogs_hold_the_keyboard(run):
    """The update dialog keeps the real keyboard: focus starts in it, Tab and Shift+Tab go round
    its buttons only, the grid behind is out of reach, and Enter on its close button quits."""
    wait_for("the update dialog", lambda: run.page()["updateOpen"], PAGE_TIMEOUT)
    focus = wait_for("the focus in the update dialog",
                     lambda: (lambda f: f if f["in"] == "update-panel" else None)(run.focus()),
                     PAGE_TIMEOUT, on_timeout=run.focus)
    expect(focus["id"] == "update-install", f"the dialog opened with the focus on {focus}")
    expect(focus["headerInert"] and focus["mainInert"], f"the page behind is reachable: {focus}")
    keys = ["Tab"] * 3 + ["shift+Tab"] * 3
    seen = [press_and_wait_for_focus_to_move(run, key) for key in keys]
    outside = [f for f in seen if f["in"] != "update-panel"]
    expect(not outside, f"the keyboard left the update dialog: {seen}")
    expect({f["id"] for f in seen} >= {"update-close", "update-install"},
           f"Tab did not go round the dialog's buttons: {seen}")
    if run.focus()["id"] != "update-close":
        press_and_wait_for_focus_to_move(run, "Tab")
    expect(run.focus()["id"] == "update-close", f"focus on {run.focus()}")
    run.screenshot("update-dialog-keyboard-focus")
    run.keys("Return")
    code = run.wait_exit()
    expect(code == 0, f"the program exited with {code}")
    requests = [r["path"] for r in run.services.requests()]
    expect(not [p for p in requests if p.endswith(".tar.zst") or p.startswith("/releases/")],
           f"a download started behind the dialog: {requests}")


@case()
def settings_in_a_narrow_window(run):
    """Shrunk as far as it goes, the window keeps the settings button; opened from the keyboard,
    the settings dialog keeps the focus and gives it back to the button when it closes."""
    run.resize_main(300, 200)
    size = wait_for("the window at its smallest size", lambda: run.inner_size() == [560, 520],
                    PAGE_TIMEOUT, on_timeout=run.inner_size)
    button = run.session.execute("""
      const b = document.querySelector('[data-testid="settings-button"]').getBoundingClientRect();
      const s = document.querySelector('[data-testid="search"]').getBoundingClientRect();
      return {left: b.left, right: b.right, width: innerWidth, search: s.width,
              searchRight: s.right};""")
    expect(0 <= button["left"] and button["right"] <= button["width"],
           f"the settings button lies outside the {size} window: {button}")
    expect(button["searchRight"] <= button["left"] and button["search"] >= 80,
           f"the search field does not fit beside it: {button}")
    run.click_testid("search")
    run.keys("Tab")
    expect(run.focus()["id"] == "settings-button", f"Tab from the search reached {run.focus()}")
    run.keys("Return")
    wait_for("the settings dialog", lambda: run.page()["settingsOpen"], PAGE_TIMEOUT)
    focus = wait_for("the focus in the settings dialog",
                     lambda: (lambda f: f if f["in"] == "settings-panel" else None)(run.focus()),
                     PAGE_TIMEOUT, on_timeout=run.focus)
    expect(focus["id"] == "settings-browse", f"the dialog opened with the focus on {focus}")
    seen = []
    for key in ["Tab"] * 6 + ["shift+Tab"] * 6 + ["Escape"]:
        run.keys(key)
        seen.append(run.focus())
    expect(not [f for f in seen if f["in"] != "settings-panel"],
           f"the keyboard left the settings dialog: {seen}")
    expect(run.page()["settingsOpen"], "a key closed the settings dialog")
    run.screenshot("narrow-settings")
    run.click_testid("settings-cancel")
    wait_for("the settings dialog to close", lambda: not run.page()["settingsOpen"], PAGE_TIMEOUT)
    wait_for("the focus back on the settings button",
             lambda: run.focus()["id"] == "settings-button", PAGE_TIMEOUT, on_timeout=run.focus)


CARDS_JS = r"""
return [...document.querySelectorAll('[data-testid="game-card"]')].map(card => ({
  name: card.querySelector('h3').getAttribute('title'),
  shown: getComputedStyle(card).display !== 'none',
  opacity: getComputedStyle(card).opacity,
  delay: parseFloat(getComputedStyle(card).animationDelay) || 0,
  // An entrance still to play (a tile's own 300 ms transitions do not count).
  waiting: card.getAnimations().filter(a => a instanceof CSSAnimation && a.playState !== 'finished')
    .length,
}));
"""


@case(profile="large")
def search_a_large_catalogue(run):
    """200 games: no card waits more than half a second to enter; a search typed right after
    the page loads shows its one match at once; a search without match shows the panel; clearing
    it shows every card without replaying the entrance."""
    cards = run.session.execute(CARDS_JS)
    expect(len(cards) == 200, f"{len(cards)} cards")
    expect(max(c["delay"] for c in cards) <= 0.5,
           f"a card waits {max(c['delay'] for c in cards)} s to enter")
    run.click_testid("search")
    run.type_in_dialog(run.main_window(), ("type", "horizon"))
    wait_for("the search typed", lambda: run.session.execute(
        "return document.querySelector('[data-testid=\"search\"]').value") == "horizon",
        PAGE_TIMEOUT)
    shown = [c for c in run.session.execute(CARDS_JS) if c["shown"]]
    expect([c["name"] for c in shown] == ["Dernier Horizon"], f"shown: {shown}")
    expect(shown[0]["waiting"] == 0, f"the match waits for its entrance: {shown[0]}")
    wait_for("the match fully shown", lambda: [c["opacity"] for c in run.session.execute(CARDS_JS)
                                               if c["shown"]] == ["1"], PAGE_TIMEOUT)
    run.screenshot("catalogue-200-search")
    run.keys("ctrl+a", "BackSpace")
    run.type_in_dialog(run.main_window(), ("type", "zzz"))
    wait_for("the no-result panel", lambda: run.session.execute(
        "return !!document.querySelector('[data-testid=\"no-result\"]')"), PAGE_TIMEOUT)
    run.click_testid("clear-search")
    cards = run.session.execute(CARDS_JS)
    hidden = [c for c in cards if not c["shown"] or c["opacity"] != "1" or c["waiting"]]
    expect(not hidden, f"{len(hidden)} cards not shown at once after clearing: {hidden[:3]}")


@case(update="offer")
def update_installed(run):
    """An offered update: the dialog shows the version and notes; installing it downloads and
    verifies the signed package, starts its installer with the updater's words, and exits 0."""
    page = wait_for("the update dialog", lambda: (lambda p: p if p["updateOpen"] else None)(
        run.page()), PAGE_TIMEOUT)
    expect("1.2.0" in page["updateText"], f"update text {page['updateText']!r}")
    expect("Téléchargements plus rapides." in (page["updateNotes"] or ""),
           f"update notes {page['updateNotes']!r}")
    run.screenshot("update-offered")
    program_args = run.program_args()
    run.click_testid("update-install", ends_program=True)
    code = run.wait_exit()
    expect(code == 0, f"the program exited with {code} after starting the installer")
    words = wait_for("the installer to record its arguments",
                     lambda: read_lines(run.update_record), FLOW_TIMEOUT)
    expect(words[:4] == ["/P", "/R", "/UPDATE", "/ARGS"] and words[4:] == program_args,
           f"installer started with {words}, expected /P /R /UPDATE /ARGS {program_args}")
    served = [r for r in run.services.requests() if r["path"].startswith("/releases/")]
    expect(len(served) == 1, f"update package requests: {served}")


@case(update="offer")
def update_dialog_close_exits(run):
    """The update dialog's close button ends the program with exit code 0, installing nothing."""
    wait_for("the update dialog", lambda: run.page()["updateOpen"], PAGE_TIMEOUT)
    run.screenshot("update-offered")
    run.click_testid("update-close", ends_program=True)
    code = run.wait_exit()
    expect(code == 0, f"the program exited with {code}")
    expect(not os.path.exists(run.update_record), "an installer was started")
    expect(not [r for r in run.services.requests() if r["path"].startswith("/releases/")],
           "the update package was downloaded")


# --------------------------------------------------------------------------- runner

def run_case(name, options):
    function, update, run_options = CASES[name]
    run = harness.Run(name, options.program, options.artifacts, options.archive_cache,
                      update=update, keys_dir=options.keys, **run_options)
    try:
        run.start()
        function(run)
    except Skip as reason:
        print(f"SKIP {name}: {reason}", flush=True)
        return "skip"
    except Exception:  # noqa: BLE001 - report every failure with its picture
        traceback.print_exc()
        if run.session:
            try:
                run.screenshot("failure", window="root")
            except Exception as error:  # noqa: BLE001
                log(f"{name}: no picture of the failure: {error}")
        log(f"{name}: FAIL (artifacts in {run.artifacts})")
        return "fail"
    finally:
        run.stop()
    # An instrumented program's report fails the case even where the flow went on past it, as
    # after a fault while the program shut down.
    report = harness.sanitizer_report(os.path.join(run.artifacts, "program.log"))
    if report:
        print(report, flush=True)
        log(f"{name}: FAIL, the sanitizer reported an error (artifacts in {run.artifacts})")
        return "fail"
    log(f"{name}: PASS")
    return "pass"


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program")
    parser.add_argument("--artifacts", default=os.path.join(harness.ROOT, "artifacts", "e2e"))
    parser.add_argument("--archive-cache",
                        default=os.path.join(harness.ROOT, "build", "e2e-archives"))
    parser.add_argument("--keys", default=os.path.join(harness.ROOT, "build", "testbuild-keys"))
    parser.add_argument("--list", action="store_true")
    parser.add_argument("cases", nargs="*")
    options = parser.parse_args()
    if options.list:
        print("\n".join(CASES))
        return 0
    missing = [tool for tool in ("Xvfb", "WebKitWebDriver", "xdotool", "openssl", "zstd", "tar",
                                 "minisign") if not shutil.which(tool)]
    if missing:
        print(f"SKIP: missing tools: {', '.join(missing)} (scripts/setup.sh installs them)")
        return harness.SKIP
    if not options.program or not os.access(options.program, os.X_OK):
        print(f"SKIP: no test build of the program at {options.program!r} "
              "(tests/e2e/build_testbuild.sh makes it)")
        return harness.SKIP
    names = options.cases or list(CASES)
    unknown = [n for n in names if n not in CASES]
    if unknown:
        parser.error(f"unknown cases: {unknown}")
    results = {name: run_case(name, options) for name in names}
    print(" ".join(f"{n}={r}" for n, r in results.items()))
    if any(r == "fail" for r in results.values()):
        return 1
    return harness.SKIP if all(r == "skip" for r in results.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
