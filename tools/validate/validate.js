#!/usr/bin/env node
// Checks files against a JSON Schema (draft 2020-12, or draft-07 by its "$schema"), parses YAML, or
// renders Markdown.
//   node validate.js schema <schema.json> <file>...   every file is valid against the schema
//   node validate.js sarif <file>...                  every file is valid against the SARIF 2.1.0 schema
//   node validate.js yaml <file>...                   every file parses as YAML; prints each as JSON
//   node validate.js strict-schema <schema.json>...   every schema is valid against its meta-schema and
//                                                     compiles in ajv's strict mode (union types allowed)
//   node validate.js markdown <file>...               prints each file rendered to HTML as GitHub would
//                                                     render a comment: GFM tables, raw HTML passed
//                                                     through, bare URLs, www. and e-mail addresses linked
// Exit 0 when all pass; 1 with each failure on standard error.
"use strict";
const fs = require("fs");
const path = require("path");

function compile(schemaPath) {
  const schema = JSON.parse(fs.readFileSync(schemaPath, "utf8"));
  const draft2020 = String(schema.$schema || "").includes("2020-12");
  const Ajv = draft2020 ? require("ajv/dist/2020") : require("ajv");
  const ajv = new Ajv({ allErrors: true, strict: false });
  require("ajv-formats")(ajv);
  return ajv.compile(schema);
}

function validateAll(schemaPath, files) {
  const validate = compile(schemaPath);
  let failed = 0;
  for (const f of files) {
    let doc;
    try {
      doc = JSON.parse(fs.readFileSync(f, "utf8"));
    } catch (e) {
      console.error(`${f}: not JSON: ${e.message}`);
      failed++;
      continue;
    }
    if (!validate(doc)) {
      failed++;
      for (const e of validate.errors.slice(0, 20)) {
        console.error(`${f}: ${e.instancePath || "/"} ${e.message} ${JSON.stringify(e.params)}`);
      }
    }
  }
  return failed;
}

const [mode, ...rest] = process.argv.slice(2);
let failed = 0;
if (mode === "schema") {
  failed = validateAll(rest[0], rest.slice(1));
} else if (mode === "sarif") {
  const schema = path.join(__dirname, "node_modules/@microsoft/sarif-multitool-linux/sarif-2.1.0.json");
  failed = validateAll(schema, rest);
} else if (mode === "strict-schema") {
  for (const f of rest) {
    try {
      const schema = JSON.parse(fs.readFileSync(f, "utf8"));
      const Ajv = String(schema.$schema || "").includes("2020-12") ? require("ajv/dist/2020") : require("ajv");
      const ajv = new Ajv({ strict: true, allowUnionTypes: true });
      require("ajv-formats")(ajv);
      ajv.compile(schema);
    } catch (e) {
      console.error(`${f}: ${e.message}`);
      failed++;
    }
  }
} else if (mode === "yaml") {
  const yaml = require("js-yaml");
  for (const f of rest) {
    try {
      console.log(JSON.stringify(yaml.load(fs.readFileSync(f, "utf8"))));
    } catch (e) {
      console.error(`${f}: ${e.message}`);
      failed++;
    }
  }
} else if (mode === "markdown") {
  const md = require("markdown-it")({ html: true, linkify: true });
  md.linkify.set({ fuzzyLink: true, fuzzyEmail: true, fuzzyIP: true });
  for (const f of rest) {
    try {
      process.stdout.write(md.render(fs.readFileSync(f, "utf8")));
    } catch (e) {
      console.error(`${f}: ${e.message}`);
      failed++;
    }
  }
} else {
  console.error(
    "usage: validate.js schema <schema> <file>... | sarif <file>... | yaml <file>... | strict-schema <schema>... | markdown <file>...",
  );
  process.exit(2);
}
process.exit(failed === 0 ? 0 : 1);
