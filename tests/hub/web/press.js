// Debian's headless Chromium, driven by playwright-core: loads the hub's
// page, presses the COM 1 row's button PRESSES times (each once the answer
// to the one before is in the page's log), then opens FOREIGN_URL, a page
// of another origin that tries the hub's WebSocket. Prints one JSON object:
// the click times (ms of the system clock, from the page's click events),
// the answers the page logged, and the foreign page's title ("open" or
// "refused ...").
// Usage: node press.js HUB_URL FOREIGN_URL [PRESSES]
"use strict";
const { chromium } = require("playwright-core");

const [hubUrl, foreignUrl, pressesText] = process.argv.slice(2);
const presses = Number(pressesText || "1");
const BOUND_MS = 30000;

async function main() {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
  const result = { clicks: [], answers: [], foreign: null };
  try {
    const page = await browser.newPage();
    await page.goto(hubUrl);
    await page.waitForFunction(() => document.getElementById("state").textContent === "connected", null,
                               { timeout: BOUND_MS });
    // The click event's own time, as the page saw it.
    await page.evaluate(() => {
      window.clickTimes = [];
      document.addEventListener("click", (e) => window.clickTimes.push(performance.timeOrigin + e.timeStamp), true);
    });
    for (let i = 1; i <= presses; i++) {
      await page.click('tr[data-command="com1"] button');
      await page.waitForFunction((n) => document.querySelectorAll("#log li").length >= 2 * n &&
                                        document.querySelector("#log li").textContent.startsWith("< "),
                                 i, { timeout: BOUND_MS });
    }
    result.clicks = await page.evaluate(() => window.clickTimes);
    result.answers = await page.evaluate(() => Array.from(document.querySelectorAll("#log li"), (li) => li.textContent)
                                                     .filter((t) => t.startsWith("< ")).map((t) => t.slice(2)));
    if (foreignUrl) {
      const foreign = await browser.newPage();
      await foreign.goto(foreignUrl);
      await foreign.waitForFunction(() => document.title !== "waiting", null, { timeout: BOUND_MS });
      result.foreign = await foreign.title();
    }
  } finally {
    await browser.close();
  }
  process.stdout.write(JSON.stringify(result) + "\n");
}

main().catch((error) => {
  process.stderr.write(String(error && error.stack || error) + "\n");
  process.exit(1);
});
