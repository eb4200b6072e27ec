// A user at the program's window: finds what is shown by its text or
// label, clicks and types through the driver's own input, which reaches the
// page as real pointer and key events, and answers the program's file
// dialog with the X keyboard, the way a person types a path into it.
//
//   const user = new User(program, environment)
//   await user.click(await user.button('Kaydet'))
//   await user.type(await user.find('[data-testid="entry-1"]'), '0830')
//   await user.clickButton('Ekle')
//   await user.chooseFile('/path/a.mp3')      // types it into the dialog

import { execFile } from 'node:child_process'
import { promisify } from 'node:util'

const execFileAsync = promisify(execFile)
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
// Time for the file dialog to list a folder of a few files it was sent to.
const FOLDER_READ_MS = 750

/** Keys as the driver names them. */
export const KEY = {
  backspace: '\uE003',
  left: '\uE012',
  right: '\uE014',
  end: '\uE010',
}

// A text as an XPath literal, quotes and all.
function xpathText(text) {
  if (!text.includes("'")) return `'${text}'`
  if (!text.includes('"')) return `"${text}"`
  return `concat('${text.replaceAll("'", `', "'", '`)}')`
}

// For an element the caller has just looked up: one the page replaced since
// counts as not found yet.
function goneAsMissing(error) {
  if (/stale element/.test(error.message)) return null
  throw error
}

async function poll(what, check, { timeout = 15000, interval = 100 } = {}) {
  const deadline = Date.now() + timeout
  let last
  let lastError
  while (Date.now() < deadline) {
    try {
      last = await check()
      if (last) return last
    } catch (error) {
      // An element that left the page never comes back: no use waiting for it.
      if (/stale element/.test(error.message)) throw error
      lastError = error
    }
    await sleep(interval)
  }
  throw new Error(`timed out after ${timeout} ms waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`)
}

export class User {
  constructor(program, environment) {
    this.program = program
    this.environment = environment
  }

  async #findAll(using, value, within) {
    const base = within ? `/element/${within[ELEMENT]}` : ''
    return this.program.command('POST', `${base}/elements`, { using, value })
  }

  async #displayed(element) {
    return this.program.command('GET', `/element/${element[ELEMENT]}/displayed`)
  }

  /**
   * Whether an element just looked up is shown. The page may draw it anew
   * between the lookup and this question (a route that renders its layout
   * again): that copy is gone, and the next lookup finds the new one.
   */
  #foundShown(element) {
    return this.#displayed(element).catch(goneAsMissing)
  }

  /** Waits for the first shown element that matches, and answers it. */
  async #waitShown(what, using, value, { within, timeout } = {}) {
    let found = 0
    try {
      return await poll(
        what,
        async () => {
          const elements = await this.#findAll(using, value, within)
          found = elements.length
          for (const element of elements) {
            if (await this.#foundShown(element)) return element
          }
          return null
        },
        { timeout },
      )
    } catch (error) {
      // One on the page but hidden tells a closed menu from a missing control.
      if (/timed out/.test(error.message)) error.message += `; ${found} on the page, none shown`
      throw error
    }
  }

  /** The first shown element for a CSS selector. */
  find(selector, options) {
    return this.#waitShown(`an element ${selector}`, 'css selector', selector, options)
  }

  /** Every element for a CSS selector, shown or not, as it stands now. */
  findAll(selector, { within } = {}) {
    return this.#findAll('css selector', selector, within)
  }

  /** A shown button whose text is `text`. */
  button(text, options) {
    return this.#waitShown(`a button "${text}"`, 'xpath', `.//button[normalize-space(.)=${xpathText(text)}]`, options)
  }

  /** A shown link whose text is `text`. */
  link(text, options) {
    return this.#waitShown(`a link "${text}"`, 'xpath', `.//a[normalize-space(.)=${xpathText(text)}]`, options)
  }

  /** A shown label whose text is `text`, to click as a user clicks a checkbox's words. */
  label(text, options) {
    return this.#waitShown(`a label "${text}"`, 'xpath', `.//label[normalize-space(.)=${xpathText(text)}]`, options)
  }

  /**
   * The shown form control whose label reads `text` (an asterisk of a
   * required field aside). The label itself may be cut short on screen.
   */
  async field(text, { within, timeout } = {}) {
    const labels = `.//label[normalize-space(translate(., '*', ''))=${xpathText(text)}]`
    return poll(
      `a field labelled "${text}"`,
      async () => {
        for (const label of await this.#findAll('xpath', labels, within)) {
          let controls
          try {
            const id = await this.attribute(label, 'for')
            controls = id
              ? await this.#findAll('css selector', `[id="${id}"]`)
              : await this.#findAll('css selector', 'input, select, textarea', label)
          } catch (error) {
            goneAsMissing(error)
            continue
          }
          const [control] = controls
          if (control && (await this.#foundShown(control))) return control
        }
        return null
      },
      { timeout },
    )
  }

  /**
   * Waits until the element stands still and its middle is not covered, as
   * a hand waits for a menu that slides open: the driver aims at where the
   * element is when it looks, and a click there while it moves, or while a
   * growing panel still clips it, lands on something else.
   */
  async #reachable(element, timeout) {
    let last = null
    await poll(
      'the element to stand still, uncovered',
      async () => {
        const [rect, hit] = await this.program.execute(
          `const element = arguments[0]
           const r = element.getBoundingClientRect()
           if (r.width === 0 || r.height === 0) return [[r.x, r.y, r.width, r.height], true]
           const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)
           return [[r.x, r.y, r.width, r.height], !!top && (top === element || element.contains(top))]`,
          element,
        )
        const still = JSON.stringify(rect) === last
        last = JSON.stringify(rect)
        return still && hit
      },
      { timeout, interval: 80 },
    )
  }

  /**
   * Clicks the element's middle. While it is still moving into place (an
   * opening menu, a dialog sliding in) or covered, the click is tried again.
   */
  async click(element, { timeout = 10_000 } = {}) {
    const deadline = Date.now() + timeout
    await this.#reachable(element, timeout)
    for (;;) {
      try {
        await this.program.command('POST', `/element/${element[ELEMENT]}/click`, {})
        return
      } catch (error) {
        const busy = /not interactable|click intercepted/.test(error.message)
        if (!busy || Date.now() > deadline) throw error
        await sleep(100)
      }
    }
  }

  async clickButton(text, options) {
    await this.click(await this.button(text, options))
  }

  /** Types into the element, after what it holds, as key presses. */
  async type(element, text) {
    await this.program.command('POST', `/element/${element[ELEMENT]}/value`, { text })
  }

  /** Empties a text field with Backspace, as a user deletes what it holds. */
  async erase(element) {
    const value = await this.value(element)
    await this.type(element, KEY.end + KEY.backspace.repeat(String(value).length))
  }

  async value(element) {
    return this.program.command('GET', `/element/${element[ELEMENT]}/property/value`)
  }

  async text(element) {
    return this.program.command('GET', `/element/${element[ELEMENT]}/text`)
  }

  async enabled(element) {
    return this.program.command('GET', `/element/${element[ELEMENT]}/enabled`)
  }

  async attribute(element, name) {
    return this.program.command('GET', `/element/${element[ELEMENT]}/attribute/${name}`)
  }

  /** Picks the option shown as `text` in a select, as a click on it does. */
  async choose(select, text) {
    const option = await poll(`the option "${text}"`, async () => {
      const [found] = await this.#findAll('xpath', `.//option[normalize-space(.)=${xpathText(text)}]`, select)
      return found
    })
    await this.click(option)
  }

  /** The text of every option of a select, in order. */
  async options(select) {
    return this.program.execute('return [...arguments[0].options].map((o) => o.textContent.trim())', select)
  }

  /** Moves a slider to `target` with the arrow keys, one step an input event. */
  async slide(slider, target) {
    const now = Number(await this.value(slider))
    if (now === target) return
    await this.click(slider)
    // The click itself may move the thumb; the keys then go from where it is.
    const after = Number(await this.value(slider))
    const steps = target - after
    if (steps !== 0) await this.type(slider, (steps > 0 ? KEY.right : KEY.left).repeat(Math.abs(steps)))
  }

  /**
   * Presses the mouse on `handle`, moves it over `target` and releases it
   * there, in small steps as a hand does.
   */
  async drag(handle, target) {
    await this.program.command('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', origin: handle, x: 0, y: 0 },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerMove', origin: handle, x: 0, y: 10, duration: 100 },
            { type: 'pointerMove', origin: target, x: 0, y: 0, duration: 300 },
            { type: 'pointerUp', button: 0 },
          ],
        },
      ],
    })
    await this.program.command('DELETE', '/actions')
  }

  /** Waits until the page's condition holds. */
  until(expression, options) {
    return this.program.waitForScript(expression, options)
  }

  // ---- the program's file dialog, on the X display ------------------------

  async #x(args) {
    const { stdout } = await execFileAsync('xdotool', args, { env: this.environment.env })
    return stdout.trim()
  }

  /** The X window of the open file dialog, waited for. */
  async fileDialog({ timeout = 15000 } = {}) {
    return poll(
      'the file dialog',
      async () => {
        const ids = (await this.#x(['search', '--onlyvisible', '--name', '.*']).catch(() => '')).split('\n').filter(Boolean)
        for (const id of ids) {
          const { stdout } = await execFileAsync('xprop', ['-id', id, 'WM_WINDOW_ROLE'], { env: this.environment.env })
          if (/"GtkFileChooserDialog"/.test(stdout)) return id
        }
        return null
      },
      { timeout, interval: 150 },
    )
  }

  async #dialogOpen(id) {
    const ids = (await this.#x(['search', '--onlyvisible', '--name', '.*']).catch(() => '')).split('\n')
    return ids.includes(id)
  }

  async #dialogGone(id, timeout) {
    const deadline = Date.now() + timeout
    while (Date.now() < deadline) {
      if (!(await this.#dialogOpen(id))) return true
      await sleep(100)
    }
    return false
  }

  /**
   * Answers the open file dialog with one file: opens its location field
   * (Ctrl+L), types the path and presses Enter, with the X keyboard. The
   * field completes names as they are typed, and an Enter that only takes
   * the completion leaves the dialog open: then Enter is pressed again. Keys
   * that come while the dialog is still setting itself up can be lost (the
   * path's first character): when the dialog still stays, the path is typed
   * anew over what the field holds, until the dialog goes or the time limit
   * passes: a loaded machine may need more rounds than an idle one.
   */
  async chooseFile(file, { timeout = 60_000 } = {}) {
    const id = await this.fileDialog()
    const deadline = Date.now() + timeout
    while (Date.now() < deadline) {
      await this.#x(['windowfocus', '--sync', id])
      await this.#x(['key', 'ctrl+l'])
      await this.#x(['key', 'ctrl+a'])
      await this.#x(['type', '--delay', '30', file])
      for (let enter = 0; enter < 2; enter++) {
        if (!(await this.#dialogOpen(id))) return
        await this.#x(['key', 'Return'])
        if (await this.#dialogGone(id, 2000)) return
      }
    }
    throw new Error(`the file dialog did not take ${file}`)
  }

  /**
   * Answers the open file dialog with every file of a folder, as a user
   * picks several: the folder's path typed into the location field opens
   * it, which moves the focus to its list; once it is listed, Ctrl+A
   * selects the files there and Enter takes them, again until the dialog
   * takes them. Keys
   * that come while the dialog is still setting itself up can be lost (the
   * path's first character): then the path is typed anew, until the dialog
   * goes or the time limit passes, as for a single file.
   */
  async chooseAllIn(folder, { timeout = 60_000 } = {}) {
    const id = await this.fileDialog()
    const deadline = Date.now() + timeout
    while (Date.now() < deadline) {
      await this.#x(['windowfocus', '--sync', id])
      await this.#x(['key', 'ctrl+l'])
      await this.#x(['key', 'ctrl+a'])
      await this.#x(['type', '--delay', '30', folder.endsWith('/') ? folder : `${folder}/`])
      await this.#x(['key', 'Return'])
      // The list fills in as the folder is read: until then Ctrl+A finds
      // nothing, or only the files read so far, and Enter would take those.
      await sleep(FOLDER_READ_MS)
      for (let select = 0; select < 3; select++) {
        await this.#x(['key', 'ctrl+a'])
        await this.#x(['key', 'Return'])
        if (await this.#dialogGone(id, 1500)) return
      }
    }
    throw new Error(`the file dialog did not take the files of ${folder}`)
  }

  /**
   * Answers the open file dialog with every file of the one folder inside
   * `parent`, reached from the list rather than typed: for a folder whose
   * name cannot be typed (bytes that are no UTF-8). The parent is opened as
   * in {@link chooseAllIn}; Home puts the cursor on its only row and Enter
   * opens that folder, whose files Ctrl+A and Enter then take.
   */
  async chooseAllInOnlyFolderOf(parent, { timeout = 60_000 } = {}) {
    const id = await this.fileDialog()
    const deadline = Date.now() + timeout
    while (Date.now() < deadline) {
      await this.#x(['windowfocus', '--sync', id])
      await this.#x(['key', 'ctrl+l'])
      await this.#x(['key', 'ctrl+a'])
      await this.#x(['type', '--delay', '30', parent.endsWith('/') ? parent : `${parent}/`])
      await this.#x(['key', 'Return'])
      await sleep(FOLDER_READ_MS)
      await this.#x(['key', 'Home'])
      await this.#x(['key', 'Return'])
      await sleep(FOLDER_READ_MS)
      for (let select = 0; select < 3; select++) {
        await this.#x(['key', 'ctrl+a'])
        await this.#x(['key', 'Return'])
        if (await this.#dialogGone(id, 1500)) return
      }
    }
    throw new Error(`the file dialog did not take the files of the folder in ${parent}`)
  }
}
