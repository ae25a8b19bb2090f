// The page as a user meets it in Chromium: dialogs that keep the keyboard, a long catalogue,
// error boxes, narrow windows and a progress bar under a stream of events.
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { calls, catalogue, chromiumForTests, games, settle, shot } from './chromium.mjs'

// The smallest inner size the program's window allows (src/lib/start_up.cpp).
const MIN_WINDOW = { width: 560, height: 520 }

const { openPage } = chromiumForTests()

const UPDATE = {
  rid: 9,
  currentVersion: '1.1.3',
  version: '1.2.0',
  date: null,
  body: 'Téléchargements plus rapides.',
  rawJson: {},
}

/** The test id of the focused element and of the dialog (or page part) holding it. */
const focusInfo = (page) =>
  page.evaluate(() => {
    const active = document.activeElement
    const holder = active?.closest(
      '[data-testid=update-panel], [data-testid=settings-panel], [data-testid=updating-overlay], header, main',
    )
    return {
      id: active?.dataset?.testid ?? active?.tagName.toLowerCase() ?? null,
      in: holder?.dataset?.testid ?? holder?.tagName.toLowerCase() ?? null,
    }
  })

/** Presses `key` `times` times and returns where the focus was after each press. */
async function walk(page, key, times) {
  const seen = []
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(key)
    seen.push(await focusInfo(page))
  }
  return seen
}

const inert = (page, selector) => page.locator(selector).evaluate((el) => el.closest('[inert]') !== null)

describe('dialogs hold the keyboard', () => {
  it('update dialog: focus starts on its button, Tab never leaves it, Enter never reaches a card', async () => {
    const page = await openPage({
      config: { default_install_path: '/J', installed_games: [] },
      catalogue: catalogue(games(6)),
      update: UPDATE,
    })
    await page.getByTestId('update-dialog').waitFor()
    await page.getByTestId('grid').waitFor()
    assert.deepEqual(await focusInfo(page), { id: 'update-install', in: 'update-panel' })
    assert.equal(await inert(page, 'header'), true)
    assert.equal(await inert(page, 'main'), true)
    assert.equal(await inert(page, '[data-testid=update-panel]'), false)
    for (const key of ['Tab', 'Shift+Tab']) {
      const seen = await walk(page, key, 5)
      assert.deepEqual(
        seen.filter((f) => f.in !== 'update-panel'),
        [],
        `${key} left the dialog: ${JSON.stringify(seen)}`,
      )
      const reached = new Set(seen.map((f) => f.id))
      assert.ok(reached.has('update-close') && reached.has('update-install'), `${key} reached ${[...reached]}`)
    }
    // Escape and clicks beside the panel change nothing; the pointer cannot reach a card either.
    await page.keyboard.press('Escape')
    await page.mouse.click(20, 800)
    assert.ok(await page.getByTestId('update-dialog').isVisible())
    // What once started a download behind the dialog: Tab three times, then Enter on the
    // dialog's own close button (focus goes install -> close -> ... ; Chromium may stop on the
    // scrolling notes box, so find the close button first).
    for (let i = 0; i < 4 && (await focusInfo(page)).id !== 'update-close'; i++) await page.keyboard.press('Tab')
    await shot(page, 'update-dialog-keyboard')
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'plugin:process|exit'))
    assert.deepEqual(await calls(page, 'download_file'), [])
    assert.deepEqual(await calls(page, 'plugin:process|exit'), [{ code: 0 }])
    assert.deepEqual(page.errors, [])
    await page.close()
  })

  it('update: the updating overlay takes the focus, a failed install gives it back to the dialog', async () => {
    const page = await openPage({ catalogue: catalogue(games(3)), update: UPDATE, holdInstall: true })
    await page.getByTestId('update-dialog').waitFor()
    await page.keyboard.press('Enter')
    await page.getByTestId('updating-overlay').waitFor()
    assert.deepEqual(await focusInfo(page), { id: 'updating-overlay', in: 'updating-overlay' })
    assert.deepEqual(
      (await walk(page, 'Tab', 3)).map((f) => f.in),
      ['updating-overlay', 'updating-overlay', 'updating-overlay'],
    )
    await page.evaluate(() => window.__settle('plugin:updater|download_and_install', false, 'réseau coupé'))
    await page.getByTestId('update-dialog').waitFor()
    await page.waitForFunction(() => document.activeElement?.dataset.testid === 'update-install')
    assert.deepEqual(await calls(page, 'plugin:dialog|message'), [
      { message: 'Échec de la mise à jour : réseau coupé', title: 'Erreur', kind: 'error' },
    ])
    await page.close()
  })

  it('settings dialog: the page behind is out of reach, and the focus goes back to what opened it', async () => {
    const page = await openPage({
      config: { default_install_path: '', installed_games: [] },
      catalogue: catalogue(games(6)),
    })
    await page.getByTestId('grid').waitFor()
    const layer = page.getByTestId('settings-layer')
    // Opened from the keyboard: the search field, then Tab to the settings button and Enter.
    await page.getByTestId('search').focus()
    await page.keyboard.press('Tab')
    assert.equal((await focusInfo(page)).id, 'settings-button')
    await page.keyboard.press('Enter')
    await layer.waitFor()
    assert.deepEqual(await focusInfo(page), { id: 'settings-browse', in: 'settings-panel' })
    assert.equal(await inert(page, '[data-testid=page]'), true)
    assert.equal(await inert(page, '[data-testid=settings-panel]'), false)
    for (const key of ['Tab', 'Shift+Tab']) {
      const seen = await walk(page, key, 8)
      assert.deepEqual(
        seen.filter((f) => f.in !== 'settings-panel'),
        [],
        `${key} left the dialog: ${JSON.stringify(seen)}`,
      )
      assert.deepEqual(
        new Set(seen.map((f) => f.id)),
        new Set(['settings-close', 'settings-path', 'settings-browse', 'settings-cancel', 'settings-save']),
      )
    }
    // No key closes it; its own close button, pressed from the keyboard, does.
    await page.keyboard.press('Escape')
    assert.ok(await layer.isVisible())
    while ((await focusInfo(page)).id !== 'settings-close') await page.keyboard.press('Tab')
    await page.keyboard.press('Enter')
    await layer.waitFor({ state: 'detached' })
    assert.deepEqual(await focusInfo(page), { id: 'settings-button', in: 'header' })
    assert.equal(await inert(page, '[data-testid=page]'), false)
    // Opened by a card's install (no folder yet), closed by the backdrop.
    const install = page.getByTestId('game-card').nth(2).getByTestId('card-install')
    await install.focus()
    await page.keyboard.press('Enter')
    await layer.waitFor()
    assert.deepEqual(await focusInfo(page), { id: 'settings-browse', in: 'settings-panel' })
    await settle(page) // the backdrop slides in: click it where it has arrived
    await page.mouse.click(10, 10)
    await layer.waitFor({ state: 'detached' })
    assert.equal(await install.evaluate((el) => el === document.activeElement), true)
    assert.deepEqual(page.errors, [])
    await page.close()
  })

  it('an update that arrives while the settings are open waits beneath them, then takes the focus', async () => {
    const page = await openPage({
      config: { default_install_path: '/J', installed_games: [] },
      catalogue: catalogue(games(3)),
      holdUpdate: true,
    })
    await page.getByTestId('grid').waitFor()
    await page.getByTestId('settings-button').click()
    await page.getByTestId('settings-layer').waitFor()
    await page.evaluate((update) => window.__settle('plugin:updater|check', true, update), UPDATE)
    await page.getByTestId('update-dialog').waitFor()
    assert.deepEqual(await focusInfo(page), { id: 'settings-browse', in: 'settings-panel' })
    assert.equal(await inert(page, '[data-testid=update-panel]'), true)
    assert.deepEqual(
      (await walk(page, 'Tab', 6)).filter((f) => f.in !== 'settings-panel'),
      [],
    )
    await page.getByTestId('settings-cancel').click()
    await page.getByTestId('settings-layer').waitFor({ state: 'detached' })
    assert.deepEqual(await focusInfo(page), { id: 'update-install', in: 'update-panel' })
    assert.equal(await inert(page, 'main'), true)
    await page.close()
  })
})

describe('a catalogue of 200 games', () => {
  const twoHundred = () => {
    const list = games(200)
    list[199] = { ...list[199], name: 'Oméga Finale' }
    return list
  }
  const shownCards = (page) =>
    page.getByTestId('game-card').evaluateAll((cards) =>
      cards
        .filter((card) => getComputedStyle(card).display !== 'none')
        .map((card) => ({
          name: card.querySelector('h3').textContent,
          opacity: getComputedStyle(card).opacity,
          // An entrance still to play (a tile's own 300 ms transitions do not count).
          waiting: card.getAnimations().filter((a) => a instanceof CSSAnimation && a.playState !== 'finished').length,
          height: card.getBoundingClientRect().height,
        })),
    )

  it('no card waits more than half a second to enter', async () => {
    const page = await openPage({
      config: { default_install_path: '/J', installed_games: [] },
      catalogue: catalogue(twoHundred()),
    })
    await page.getByTestId('grid').waitFor()
    const delays = await page
      .getByTestId('game-card')
      .evaluateAll((cards) => cards.map((card) => parseFloat(getComputedStyle(card).animationDelay)))
    assert.equal(delays.length, 200)
    assert.deepEqual(delays.slice(0, 4), [0, 0.05, 0.1, 0.15])
    assert.equal(Math.max(...delays), 0.5)
    await page.close()
  })

  it('a search right after load shows its match at once; none shows the panel; clearing shows every card', async () => {
    const page = await openPage({
      config: { default_install_path: '/J', installed_games: [] },
      catalogue: catalogue(twoHundred()),
    })
    await page.getByTestId('grid').waitFor()
    await page.getByTestId('search').fill('oméga')
    // Checked at once, before its entrance could have played: the match waits for nothing...
    const found = await shownCards(page)
    assert.deepEqual(
      found.map(({ name, waiting }) => ({ name, waiting })),
      [{ name: 'Oméga Finale', waiting: 0 }],
    )
    assert.ok(found[0].height > 100)
    // ...but the tile's own fade, when it was still transparent.
    await page.waitForFunction(
      () => getComputedStyle([...document.querySelectorAll('[data-testid=game-card]')].at(-1)).opacity === '1',
    )
    await shot(page, 'catalogue-200-search')
    await page.getByTestId('search').fill('zzz')
    await page.getByTestId('no-result').waitFor()
    assert.deepEqual(await shownCards(page), [])
    await page.getByTestId('clear-search').click()
    const all = await shownCards(page)
    assert.equal(all.length, 200)
    assert.deepEqual(
      all.filter((card) => card.opacity !== '1' || card.waiting > 0),
      [],
    )
    assert.equal(await page.getByTestId('no-result').count(), 0)
    assert.deepEqual(page.errors, [])
    await page.close()
  })
})

describe('error box', () => {
  const LONG =
    "Impossible de créer le fichier à '/home/utilisateur/Jeux installés/Collection complète/Alpha Quest/alpha-quest-edition-definitive.tar.zst': Read-only file system (os error 30)"

  for (const [label, message, lines] of [
    ['a long text shows two whole lines', LONG, 2],
    ['a short text one line', 'Échec du téléchargement : Erreur HTTP 404 Not Found', null],
  ]) {
    it(label, async () => {
      const page = await openPage({
        config: { default_install_path: '/J', installed_games: [] },
        catalogue: catalogue(games(4)),
      })
      await page.getByTestId('grid').waitFor()
      const card = page.getByTestId('game-card').first()
      await card.getByTestId('card-install').click()
      await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'download_file'))
      await page.evaluate((text) => window.__settle('download_file', false, text), message)
      const box = card.getByTestId('card-error')
      await box.waitFor()
      assert.equal(await box.getAttribute('title'), message)
      assert.equal(await box.textContent(), message)
      const geometry = await box.evaluate((el) => {
        const text = el.firstElementChild
        const s = getComputedStyle(el)
        return {
          lineHeight: parseFloat(getComputedStyle(text).lineHeight),
          textHeight: text.getBoundingClientRect().height,
          cut: text.scrollHeight > text.clientHeight + 1,
          // What the box shows below its text: the padding and the border, nothing of a line.
          below: el.getBoundingClientRect().bottom - text.getBoundingClientRect().bottom,
          padding: parseFloat(s.paddingBottom) + parseFloat(s.borderBottomWidth),
          overflowX: text.scrollWidth > text.clientWidth,
        }
      })
      const shownLines = geometry.textHeight / geometry.lineHeight
      assert.equal(Math.abs(geometry.below - geometry.padding) < 0.5, true, JSON.stringify(geometry))
      assert.equal(geometry.overflowX, false)
      if (lines) {
        assert.ok(Math.abs(shownLines - lines) < 0.01, `${shownLines} lines shown: ${JSON.stringify(geometry)}`)
        assert.equal(geometry.cut, true)
        await settle(page)
        await shot(page, 'error-box')
      } else {
        assert.ok(Math.abs(shownLines - Math.round(shownLines)) < 0.01 && shownLines <= 2, JSON.stringify(geometry))
        assert.equal(geometry.cut, false)
      }
      await page.close()
    })
  }
})

describe('narrow windows', () => {
  it('the settings button stays inside the window down to the smallest window size', async () => {
    const page = await openPage({
      config: { default_install_path: '/J', installed_games: [] },
      catalogue: catalogue(games(200)),
    })
    await page.getByTestId('grid').waitFor()
    for (const width of [1400, 1024, 700, 641, 640, 639, 600, MIN_WINDOW.width]) {
      await page.setViewportSize({ width, height: MIN_WINDOW.height })
      const box = await page.evaluate(() => {
        const rect = (el) => el.getBoundingClientRect()
        const button = rect(document.querySelector('[data-testid=settings-button]'))
        const search = rect(document.querySelector('[data-testid=search]'))
        const header = document.querySelector('[data-testid=header] > div')
        return {
          inside: button.left >= 0 && button.right <= document.documentElement.clientWidth,
          overlap: search.right > button.left,
          search: search.width,
          overflow: header.scrollWidth > header.clientWidth,
          pageOverflow: document.documentElement.scrollWidth > document.documentElement.clientWidth,
        }
      })
      assert.deepEqual(
        { inside: box.inside, overlap: box.overlap, overflow: box.overflow, pageOverflow: box.pageOverflow },
        { inside: true, overlap: false, overflow: false, pageOverflow: false },
        `at ${width}px: ${JSON.stringify(box)}`,
      )
      assert.ok(box.search >= 80, `at ${width}px the search field is ${box.search}px wide`)
    }
    await page.getByTestId('settings-button').click()
    await page.getByTestId('settings-layer').waitFor()
    // Both dialogs fit the smallest window whole, so their buttons are reachable too.
    const panel = await page.getByTestId('settings-panel').evaluate((el) => el.getBoundingClientRect().toJSON())
    assert.ok(
      panel.top >= 0 && panel.bottom <= MIN_WINDOW.height && panel.right <= MIN_WINDOW.width,
      JSON.stringify(panel),
    )
    await settle(page)
    await shot(page, 'narrow-settings')
    await page.close()

    const withUpdate = await openPage({
      catalogue: catalogue(games(3)),
      update: { ...UPDATE, body: Array.from({ length: 40 }, (_, i) => `- Correction ${i + 1}`).join('\n') },
    })
    await withUpdate.setViewportSize(MIN_WINDOW)
    await withUpdate.getByTestId('update-dialog').waitFor()
    const update = await withUpdate.getByTestId('update-panel').evaluate((el) => el.getBoundingClientRect().toJSON())
    assert.ok(update.top >= 0 && update.bottom <= MIN_WINDOW.height, JSON.stringify(update))
    await withUpdate.close()
  })
})

describe('progress bar', () => {
  const fillState = (card) =>
    card.evaluate((el) => {
      const fill = el.querySelector('[data-testid=card-progress-fill]')
      return {
        text: parseInt(el.querySelector('[data-testid=card-percentage]').textContent, 10),
        bar: (fill.getBoundingClientRect().width / fill.parentElement.clientWidth) * 100,
        width: fill.style.width,
      }
    })

  it('keeps up with a fast stream of events and lands on the percentage', async () => {
    const page = await openPage({
      config: { default_install_path: '/J', installed_games: [] },
      catalogue: catalogue(games(2)),
    })
    await page.getByTestId('grid').waitFor()
    const card = page.getByTestId('game-card').first()
    await card.getByTestId('card-install').click()
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'download_file'))
    const total = 1_000_000
    // One event per frame, 1.5 % each: a download that takes little more than a second. The
    // bar is measured in the frame after each event.
    const lags = await page.evaluate(async (size) => {
      const frame = () => new Promise((done) => requestAnimationFrame(() => done()))
      const measure = () => {
        const card = document.querySelector('[data-testid=game-card]')
        const fill = card.querySelector('[data-testid=card-progress-fill]')
        const text = parseInt(card.querySelector('[data-testid=card-percentage]').textContent, 10)
        return text - (fill.getBoundingClientRect().width / fill.parentElement.clientWidth) * 100
      }
      const lags = []
      for (let step = 1; step <= 60; step++) {
        window.__emit('download-progress', { id: 'g0', downloaded: Math.round((size * 1.5 * step) / 100), total: size })
        await frame()
        lags.push(measure())
      }
      return lags
    }, total)
    assert.ok(Math.max(...lags) < 15, `the bar trailed its percentage by up to ${Math.max(...lags).toFixed(1)} points`)
    // A burst at once: the text says 97 %; the bar gets there and stops there.
    await page.evaluate((size) => {
      for (let i = 91; i <= 97; i += 0.25)
        window.__emit('download-progress', { id: 'g0', downloaded: Math.round((size * i) / 100), total: size })
    }, total)
    await page.waitForFunction(() => document.querySelector('[data-testid=card-progress-fill]').style.width === '97%')
    const end = await fillState(card)
    assert.equal(end.text, 97)
    assert.ok(Math.abs(end.bar - 97) < 0.5, JSON.stringify(end))
    // The extraction takes over: once the download's bar has landed, the bar starts from the
    // extraction's value.
    await page.evaluate(() => window.__emit('extract-progress', { id: 'g0', current_file: 'a', percentage: 42.5 }))
    await page.waitForFunction(() => document.querySelector('[data-testid=card-progress-fill]').style.width === '42.5%')
    assert.equal((await fillState(card)).text, 43)
    assert.deepEqual(page.errors, [])
    await page.close()
  })

  it('a phase shorter than the bar: full bar before the next view, which starts where it is', async () => {
    const page = await openPage({
      config: { default_install_path: '/J', installed_games: [] },
      catalogue: catalogue(games(2)),
    })
    await page.getByTestId('grid').waitFor()
    await page.getByTestId('game-card').first().getByTestId('card-install').click()
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'download_file'))
    // What the card shows in every frame, from a 0.35 s download to the installed view.
    const seen = await page.evaluate(async () => {
      const frame = () => new Promise((done) => requestAnimationFrame(() => done()))
      const card = document.querySelector('[data-testid=game-card]')
      const seen = []
      let recording = true
      const record = () => {
        const fill = card.querySelector('[data-testid=card-progress-fill]')
        seen.push({
          state: card.dataset.state,
          text: card.querySelector('[data-testid=card-percentage]')?.textContent ?? null,
          bar: fill ? (fill.getBoundingClientRect().width / fill.parentElement.clientWidth) * 100 : null,
        })
        if (recording) requestAnimationFrame(record)
      }
      requestAnimationFrame(record)
      const total = 240 * 1024 * 1024
      for (let step = 1; step <= 21; step++) {
        const downloaded = Math.min(total, Math.round((total * step) / 21))
        window.__emit('download-progress', { id: 'g0', downloaded, total })
        await frame()
      }
      window.__settle('download_file', true, null)
      while (!window.__calls.some((c) => c.cmd === 'extract_file')) await frame()
      window.__emit('extract-progress', { id: 'g0', current_file: 'a', percentage: 3 })
      for (let i = 0; i < 40 && card.dataset.state !== 'extracting'; i++) await frame()
      for (const percentage of [40, 80, 100]) {
        window.__emit('extract-progress', { id: 'g0', current_file: 'b', percentage })
        await frame()
      }
      window.__settle('extract_file', true, null)
      for (let i = 0; i < 60 && card.dataset.state !== 'installed'; i++) await frame()
      recording = false
      return seen
    })
    const states = seen.map((s) => s.state).filter((s, i, all) => s !== all[i - 1])
    assert.deepEqual(states, ['downloading', 'extracting', 'installed'], JSON.stringify(states))
    const lastOf = (state) => seen.findLast((s) => s.state === state)
    const firstOf = (state) => seen.find((s) => s.state === state)
    // Each phase ends with its bar full and its 100 %, whatever the bar had reached.
    for (const state of ['downloading', 'extracting']) {
      assert.equal(lastOf(state).text, '100% ', JSON.stringify(lastOf(state)))
      assert.ok(lastOf(state).bar > 99.5, JSON.stringify(lastOf(state)))
    }
    // The download's bar only rose; the extraction starts at its 3 %, with no slide back.
    const downloadBars = seen.filter((s) => s.state === 'downloading').map((s) => s.bar)
    assert.deepEqual(
      downloadBars,
      [...downloadBars].sort((a, b) => a - b),
    )
    assert.ok(Math.abs(firstOf('extracting').bar - 3) < 0.5, JSON.stringify(firstOf('extracting')))
    assert.equal(firstOf('extracting').text, '3% ')
    assert.deepEqual(page.errors, [])
    await page.close()
  })
})
