// The built page in real Chromium with a fake host bridge: each view, its texts and its styles.
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { calls, catalogue, chromiumForTests, distDir, games, settle, shot, style } from './chromium.mjs'

const { openPage } = chromiumForTests()

describe('page', () => {
  it('the document has the shape the host serves', async () => {
    const html = readFileSync(join(distDir, 'index.html'), 'utf8')
    assert.match(html, /<html lang="fr">/)
    assert.match(html, /<link rel="icon" type="image\/svg\+xml" href="\/vite\.svg"/)
    assert.match(html, /<script type="module" crossorigin src="\/assets\/index-[\w-]+\.js"><\/script>/)
    assert.match(html, /<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]+\.css">/)
    assert.match(html, /<title>Varnholt Installer<\/title>/)
    assert.match(html, /<div id="app"><\/div>/)
  })

  it('loading: spinner and pulsing text while the configuration is awaited', async () => {
    const page = await openPage({ hangConfig: true })
    const panel = page.getByTestId('loading')
    await panel.waitFor()
    assert.equal((await panel.innerText()).trim(), 'CHARGEMENT...')
    const spinner = panel.locator('div').first()
    assert.equal(await style(spinner, 'animationName'), 'spin')
    assert.equal(await style(spinner, 'width'), '64px')
    assert.equal(await style(spinner, 'borderTopColor'), 'rgb(79, 70, 229)')
    await shot(page, 'loading')
    await page.close()
  })

  it('grid: cards, badges, progress and the theme', async () => {
    const page = await openPage({
      config: {
        default_install_path: '/J',
        installed_games: [
          { uuid: 'g0', path: '/J/Alpha_Quest' },
          { uuid: 'gone', path: '/J/x' },
        ],
      },
      catalogue: catalogue(games(7)),
      active: [
        { id: 'g1', status: 'Downloading', downloaded: 1572864, total: 5000000, percentage: 31.457 },
        { id: 'g2', status: 'Extracting', downloaded: 0, total: 0, percentage: 99.5 },
      ],
    })
    await page.getByTestId('grid').waitFor()
    await settle(page)
    assert.equal((await page.getByTestId('installed-count').innerText()).trim(), '2 / 7 INSTALLÉS')
    const cards = page.getByTestId('game-card')
    assert.equal(await cards.count(), 7)
    // 1400px wide: four columns of 1.5rem gaps.
    const columns = (await style(page.getByTestId('grid'), 'gridTemplateColumns')).split(' ')
    assert.equal(columns.length, 4)
    assert.equal(await style(page.getByTestId('grid'), 'columnGap'), '24px')
    assert.deepEqual(await cards.evaluateAll((els) => els.map((el) => el.dataset.state)), [
      'installed',
      'downloading',
      'extracting',
      'idle',
      'idle',
      'idle',
      'idle',
    ])
    assert.deepEqual(await page.getByTestId('card-badge').allInnerTexts(), ['INSTALLÉ', 'TÉLÉCHARGEMENT', 'EXTRACTION'])
    assert.equal(
      await style(page.getByTestId('card-badge').first(), 'backgroundColor'),
      await page.evaluate(() => {
        const probe = document.createElement('div')
        probe.className = 'bg-emerald-50'
        document.body.append(probe)
        const value = getComputedStyle(probe).backgroundColor
        probe.remove()
        return value
      }),
    )
    const downloading = cards.nth(1)
    assert.equal(await downloading.getByTestId('card-percentage').textContent(), '31% ')
    assert.equal((await downloading.getByTestId('card-detail').innerText()).trim(), '1.5 MB / 4.77 MB')
    const extracting = cards.nth(2)
    assert.equal(await extracting.getByTestId('card-percentage').textContent(), '100% ')
    assert.equal((await extracting.getByTestId('card-detail').innerText()).trim(), 'En cours...')
    const fill = extracting.getByTestId('card-progress-fill')
    const [fillWidth, trackWidth] = await fill.evaluate((el) => [
      el.getBoundingClientRect().width,
      el.parentElement.clientWidth,
    ])
    assert.ok(Math.abs(fillWidth / trackWidth - 0.995) < 0.01, `fill ${fillWidth} of ${trackWidth}`)
    assert.equal(await fill.evaluate((el) => getComputedStyle(el, '::after').animationName), 'shimmer')
    assert.equal(await style(fill, 'position'), 'relative')
    assert.equal(await cards.nth(3).getByTestId('card-install').textContent(), '⬇ INSTALLER')
    // Entered cards are fully shown; each was delayed by its index.
    assert.equal(await style(cards.nth(6), 'opacity'), '1')
    assert.equal(await style(cards.nth(6), 'animationDelay'), '0.3s')
    // Theme: header glass, background, fonts.
    const header = page.getByTestId('header')
    assert.equal(await style(header, 'position'), 'sticky')
    assert.equal(await style(header, 'zIndex'), '50')
    assert.equal(await style(header, 'backgroundColor'), 'rgba(255, 255, 255, 0.85)')
    // Chromium ignores the prefixed blur that WebKit honours: check the rule as shipped.
    const css = readFileSync(
      join(
        distDir,
        (await page.evaluate(() => new URL(document.querySelector('link[rel=stylesheet]').href).pathname)).slice(1),
      ),
      'utf8',
    )
    assert.match(css, /\.glass\{-webkit-backdrop-filter:blur\(12px\);background:#ffffffd9\}/)
    assert.equal(await header.evaluate((el) => getComputedStyle(el).borderBottomColor), 'rgb(226, 232, 240)')
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(248, 250, 252)')
    assert.match(
      await page.evaluate(() => getComputedStyle(document.documentElement).fontFamily),
      /^Inter, system-ui, sans-serif$/,
    )
    assert.equal(await style(page.locator('h3.font-display').first(), 'fontFamily'), 'Inter, sans-serif')
    const pageBox = page.getByTestId('page')
    assert.match(
      await style(pageBox, 'backgroundImage'),
      /radial-gradient\(rgb\(203, 213, 225\) 1px, rgba\(0, 0, 0, 0\) 1px\)/,
    )
    assert.equal(await style(pageBox, 'backgroundSize'), '24px 24px')
    assert.equal(
      await page.getByTestId('search').evaluate((el) => getComputedStyle(el, '::placeholder').opacity),
      '0.7',
    )
    assert.deepEqual(page.errors, [])
    await shot(page, 'grid')
    await page.close()
  })

  it('the background glows look like discs blurred by 100px at 50% opacity', async () => {
    const page = await openPage({ catalogue: catalogue([]) })
    await page.getByTestId('empty').waitFor()
    // Only the glows over the plain background colour: no dots, header or panel.
    await page.addStyleTag({
      content: '[data-testid=page]{background-image:none} header,main{visibility:hidden}',
    })
    const glows = page.getByTestId('glow')
    assert.equal(await glows.count(), 2)
    const drawn = await page.screenshot({ timeout: 30000 })
    // The same discs drawn the straightforward way, with the engine's own blur.
    await page.addStyleTag({
      content:
        '.glow-purple::before,.glow-indigo::before{display:none}' +
        '[data-testid=glow]{border-radius:9999px;opacity:.5;filter:blur(100px)}' +
        '.glow-purple{background:var(--color-purple-200)}.glow-indigo{background:var(--color-indigo-200)}',
    })
    const blurred = await page.screenshot({ timeout: 30000 })
    const { worst, tinted } = await page.evaluate(
      async ([a, b]) => {
        const pixels = async (png) => {
          const image = new Image()
          image.src = 'data:image/png;base64,' + png
          await image.decode()
          const canvas = document.createElement('canvas')
          canvas.width = image.width
          canvas.height = image.height
          const context = canvas.getContext('2d')
          context.drawImage(image, 0, 0)
          return context.getImageData(0, 0, image.width, image.height).data
        }
        const [p, q] = [await pixels(a), await pixels(b)]
        let worst = 0
        let tinted = 0
        for (let i = 0; i < p.length; i++) worst = Math.max(worst, Math.abs(p[i] - q[i]))
        // Pixels visibly off the background colour (248, 250, 252): the glows are there at all.
        for (let i = 0; i < q.length; i += 4) if (248 - q[i] + 252 - q[i + 2] > 6) tinted++
        return { worst, tinted }
      },
      [drawn.toString('base64'), blurred.toString('base64')],
    )
    assert.ok(tinted > 100000, `only ${tinted} tinted pixels`)
    assert.ok(worst <= 4, `a channel differs by ${worst} from the blurred discs`)
    await page.close()
  })

  it('the header stays at the top while a long catalogue scrolls', async () => {
    const page = await openPage({
      config: { default_install_path: '/J', installed_games: [] },
      catalogue: catalogue(games(30)),
    })
    await page.getByTestId('grid').waitFor()
    await settle(page)
    const scrolled = await page.evaluate(() => {
      window.scrollTo(0, 900)
      return window.scrollY
    })
    assert.ok(scrolled > 500, `the page scrolls (${scrolled})`)
    const top = await page.getByTestId('header').evaluate((el) => el.getBoundingClientRect().top)
    assert.equal(top, 0)
    // The decorative blobs still do not widen the page.
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth === document.documentElement.clientWidth))
    await page.close()
  })

  it('no result: the search hides cards, keeps their state, and clears', async () => {
    const page = await openPage({
      config: { default_install_path: '/J', installed_games: [] },
      catalogue: catalogue(games(3)),
      active: [{ id: 'g1', status: 'Downloading', downloaded: 10, total: 100, percentage: 10 }],
    })
    await page.getByTestId('grid').waitFor()
    await page.getByTestId('search').fill('  ')
    assert.equal(await page.getByTestId('game-card').filter({ visible: true }).count(), 3)
    await page.getByTestId('search').fill('BETA')
    assert.equal(await page.getByTestId('game-card').filter({ visible: true }).count(), 1)
    await page.getByTestId('search').fill('zzz')
    const panel = page.getByTestId('no-result')
    await panel.waitFor()
    assert.equal(await page.getByTestId('no-result-text').textContent(), ' Aucun jeu ne correspond à "zzz" ')
    assert.equal(await page.getByTestId('game-card').filter({ visible: true }).count(), 0)
    await settle(page)
    await shot(page, 'no-result')
    await page.getByTestId('clear-search').click()
    assert.equal(await page.getByTestId('search').inputValue(), '')
    assert.equal(await page.getByTestId('game-card').filter({ visible: true }).count(), 3)
    assert.equal(await page.getByTestId('game-card').nth(1).getAttribute('data-state'), 'downloading')
    await page.close()
  })

  it('empty: an empty catalogue, and a failed configuration load, show the empty panel', async () => {
    for (const scenario of [{ catalogue: catalogue([]) }, { catalogue: catalogue(games(2)), configFails: true }]) {
      const page = await openPage(scenario)
      assert.ok(await page.evaluate(() => typeof window.__VH_INTERNALS__ === 'object'))
      const panel = page.getByTestId('empty')
      await panel.waitFor()
      assert.match(await panel.innerText(), /AUCUN JEU DISPONIBLE\s+Les jeux apparaîtront ici une fois disponibles\./)
      if (!scenario.configFails) {
        await settle(page)
        await shot(page, 'empty')
      }
      await page.close()
    }
  })

  it('update dialog: notes, 6px scrollbar, and the close button exits with 0', async () => {
    const body = Array.from({ length: 40 }, (_, i) => `- Correction ${i + 1}`).join('\n')
    const page = await openPage({
      catalogue: catalogue(games(4)),
      update: { rid: 9, currentVersion: '1.1.3', version: '1.2.0', date: null, body, rawJson: {} },
    })
    const dialog = page.getByTestId('update-dialog')
    await dialog.waitFor()
    assert.equal(await style(dialog, 'zIndex'), '50')
    assert.equal(await page.getByTestId('update-text').textContent(), 'Une nouvelle version 1.2.0 est disponible.')
    assert.equal(await style(dialog.locator('strong'), 'color'), 'rgb(79, 70, 229)')
    const notes = page.getByTestId('update-notes')
    assert.equal(await notes.textContent(), body)
    assert.equal(await style(notes, 'maxHeight'), '240px')
    const scrollbar = await notes.evaluate((el) => {
      const s = getComputedStyle(el)
      return el.offsetWidth - el.clientWidth - parseFloat(s.borderLeftWidth) - parseFloat(s.borderRightWidth)
    })
    assert.equal(scrollbar, 6)
    await settle(page)
    await shot(page, 'update-dialog')
    // A click beside the panel does nothing.
    await page.mouse.click(20, 800)
    assert.ok(await dialog.isVisible())
    await page.getByTestId('update-close').click()
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'plugin:process|exit'))
    assert.deepEqual(await calls(page, 'plugin:process|exit'), [{ code: 0 }])
    await page.close()
  })

  it('update without notes, then the updating overlay', async () => {
    const page = await openPage({
      catalogue: catalogue(games(4)),
      update: { rid: 9, currentVersion: '1.1.3', version: '1.2.0', date: null, body: null, rawJson: {} },
    })
    await page.getByTestId('update-dialog').waitFor()
    assert.equal(await page.getByTestId('update-notes').textContent(), 'Aucune note de version')
    await page.getByTestId('update-install').click()
    const overlay = page.getByTestId('updating-overlay')
    await overlay.waitFor()
    assert.equal(await page.getByTestId('update-dialog').count(), 0)
    assert.equal(await style(overlay, 'zIndex'), '60')
    assert.match(await overlay.innerText(), /MISE À JOUR EN COURS\s+Veuillez ne pas éteindre l'application\.\.\./)
    const [install] = await calls(page, 'plugin:updater|download_and_install')
    assert.deepEqual(install, { onEvent: install.onEvent, rid: 9 })
    assert.match(install.onEvent, /^__CHANNEL__:\d+$/)
    await settle(page)
    await shot(page, 'updating')
    await page.close()
  })

  it('settings dialog: layer, version, picker, save and the ways to close', async () => {
    const page = await openPage({
      config: { default_install_path: '', installed_games: [] },
      catalogue: catalogue(games(3)),
      holdVersion: true,
      pickedFolder: '/home/u/Jeux',
    })
    await page.getByTestId('grid').waitFor()
    // Install without a folder opens the settings.
    await page.getByTestId('card-install').first().click()
    const layer = page.getByTestId('settings-layer')
    await layer.waitFor()
    assert.equal(await page.getByTestId('settings-version').textContent(), 'v')
    assert.ok(await layer.evaluate((el) => el.parentElement === document.body && document.body.lastElementChild === el))
    assert.equal(await style(layer, 'zIndex'), '100')
    assert.equal(await page.getByTestId('settings-path').getAttribute('placeholder'), 'Aucun dossier sélectionné')
    await page.waitForFunction(() => window.__settle('plugin:app|version', true, '1.1.3'))
    await page.waitForFunction(() => document.querySelector('[data-testid=settings-version]').textContent === 'v1.1.3')
    await settle(page)
    await shot(page, 'settings')
    // Clicks inside the panel and typing in the read-only field change nothing.
    await page.getByTestId('settings-panel').click({ position: { x: 200, y: 120 } })
    await page.getByTestId('settings-path').click()
    await page.keyboard.type('abc')
    await page.keyboard.press('Escape')
    assert.ok(await layer.isVisible())
    assert.equal(await page.getByTestId('settings-path').inputValue(), '')
    await page.getByTestId('settings-browse').click()
    await page.waitForFunction(() => document.querySelector('[data-testid=settings-path]').value === '/home/u/Jeux')
    assert.deepEqual(await calls(page, 'plugin:dialog|open'), [{ options: { directory: true, multiple: false } }])
    // The backdrop closes without saving.
    await page.mouse.click(10, 10)
    await layer.waitFor({ state: 'detached' })
    assert.deepEqual(await calls(page, 'save_config'), [])
    // Reopen: starts from the stored (empty) folder; cancel, then close by the cross.
    for (const closer of ['settings-cancel', 'settings-close']) {
      await page.getByTestId('settings-button').click()
      await layer.waitFor()
      assert.equal(await page.getByTestId('settings-path').inputValue(), '')
      await page.getByTestId('settings-browse').click()
      await page.waitForFunction(() => document.querySelector('[data-testid=settings-path]').value !== '')
      await page.getByTestId(closer).click()
      await layer.waitFor({ state: 'detached' })
    }
    assert.equal(await page.getByTestId('settings-cancel').count(), 0)
    assert.deepEqual(await calls(page, 'save_config'), [])
    // Save hands on the folder and closes at once; the next opening shows it.
    await page.getByTestId('settings-button').click()
    await page.getByTestId('settings-browse').click()
    await page.waitForFunction(() => document.querySelector('[data-testid=settings-path]').value !== '')
    assert.equal((await page.getByTestId('settings-save').textContent()).trim(), 'ENREGISTRER')
    await page.getByTestId('settings-save').click()
    await layer.waitFor({ state: 'detached' })
    assert.deepEqual(await calls(page, 'save_config'), [
      { config: { default_install_path: '/home/u/Jeux', installed_games: [] } },
    ])
    await page.getByTestId('settings-button').click()
    assert.equal(await page.getByTestId('settings-path').inputValue(), '/home/u/Jeux')
    const opens = await calls(page, 'plugin:dialog|open')
    await page.getByTestId('settings-browse').click()
    await page.waitForFunction(
      (n) => window.__calls.filter((c) => c.cmd === 'plugin:dialog|open').length > n,
      opens.length,
    )
    assert.deepEqual((await calls(page, 'plugin:dialog|open')).at(-1), {
      options: { directory: true, multiple: false, defaultPath: '/home/u/Jeux' },
    })
    assert.equal((await calls(page, 'plugin:app|version')).length, 5)
    await page.close()
  })

  it('an install runs from the card to the installed badge with progress events', async () => {
    const page = await openPage({
      config: { default_install_path: '/J', installed_games: [] },
      catalogue: catalogue(games(2)),
    })
    await page.getByTestId('grid').waitFor()
    const card = page.getByTestId('game-card').first()
    await card.getByTestId('card-install').click()
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'download_file'))
    assert.deepEqual(await calls(page, 'download_file'), [
      { id: 'g0', url: 'https://cdn.invalid/0.tar.zst', path: '/J/0.tar.zst' },
    ])
    await page.evaluate(() => window.__emit('download-progress', { id: 'g0', downloaded: 512, total: 1024 }))
    // Progress is drawn once per frame.
    const nextFrame = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())))
    await nextFrame()
    assert.equal(await card.getByTestId('card-percentage').textContent(), '50% ')
    assert.equal((await card.getByTestId('card-detail').innerText()).trim(), '512 B / 1 KB')
    await page.evaluate(() => window.__settle('download_file', true, null))
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'extract_file'))
    assert.deepEqual(await calls(page, 'extract_file'), [
      { id: 'g0', zipPath: '/J/0.tar.zst', destPath: '/J/Alpha_Quest' },
    ])
    await page.evaluate(() => window.__emit('extract-progress', { id: 'g0', current_file: 'a', percentage: 40 }))
    // The download's bar lands on its end first, for a moment.
    await page.waitForFunction(() => document.querySelector('[data-testid=game-card]').dataset.state === 'extracting')
    await page.evaluate(() => window.__settle('extract_file', true, null))
    await page.waitForFunction(() => document.querySelector('[data-testid=game-card]').dataset.state === 'installed')
    assert.deepEqual(await calls(page, 'save_config'), [
      { config: { default_install_path: '/J', installed_games: [{ uuid: 'g0', path: '/J/Alpha_Quest' }] } },
    ])
    assert.equal((await page.getByTestId('installed-count').innerText()).trim(), '1 / 2 INSTALLÉS')
    // A late event after the end does not bring the progress view back.
    await page.evaluate(() => window.__emit('extract-progress', { id: 'g0', current_file: 'z', percentage: 100 }))
    await card.getByTestId('card-uninstall').click()
    await page.waitForFunction(() => document.querySelector('[data-testid=game-card]').dataset.state === 'idle')
    assert.deepEqual(await calls(page, 'delete_directory'), [{ path: '/J/Alpha_Quest' }])
    assert.deepEqual(page.errors, [])
    await page.close()
  })

  it('two games whose addresses end in the same file name download into two archives', async () => {
    const sameFile = games(2).map((game, i) => ({ ...game, downloadUrl: `https://cdn${i}.invalid/game.tar.zst` }))
    const page = await openPage({
      config: { default_install_path: '/J', installed_games: [] },
      catalogue: catalogue(sameFile),
    })
    await page.getByTestId('grid').waitFor()
    const cards = page.getByTestId('game-card')
    const downloads = (n) =>
      page.waitForFunction((k) => window.__calls.filter((c) => c.cmd === 'download_file').length === k, n)
    await cards.nth(0).getByTestId('card-install').click()
    await cards.nth(1).getByTestId('card-install').click()
    await downloads(2)
    assert.deepEqual(
      (await calls(page, 'download_file')).map((c) => c.path),
      ['/J/game.tar.zst', '/J/g1-game.tar.zst'],
    )
    // Once both have ended, the file name is free again.
    await page.evaluate(
      () => window.__settle('download_file', false, 'HTTP 500') && window.__settle('download_file', false, 'HTTP 500'),
    )
    await page.waitForFunction(
      () => document.querySelectorAll('[data-testid=game-card][data-state=error]').length === 2,
    )
    await cards.nth(1).getByTestId('card-install').click()
    await downloads(3)
    assert.equal((await calls(page, 'download_file')).at(-1).path, '/J/game.tar.zst')
    assert.deepEqual(page.errors, [])
    await page.close()
  })
})
